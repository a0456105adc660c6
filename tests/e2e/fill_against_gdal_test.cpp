// The filling of voids and of the fill around a quad's skewed edges,
// against GDAL's gdal_fillnodata on the same grid: the filled cells may
// not sink to the lowest levels of a heightmap any more than GDAL's do.
#include "harness.h"
#include "heightmap/preset.h"
#include "heightmap_fixture.h"
#include "raster/fill_nodata.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t rows = 300, cols = 240;
constexpr std::int16_t fill_value = -32766, void_value = -32767;

// Ground falling to the west, where a wedge wider than gdal_fillnodata's
// default reach (100 cells) runs down the edge; a narrower one in the east,
// shallow ones north and south, and voids inside, one in the lowest ground.
std::vector<std::int16_t> quad_with_voids() {
  std::vector<std::int16_t> cells;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) {
      const double x = c, y = r;
      const QuadPart part = quad_part(r, c, rows, cols);
      const double z = 200 + 3.0 * x + 40 * std::sin(x / 13 + y / 29) +
                       25 * std::cos(y / 17);
      cells.push_back(part == QuadPart::Wedge ? fill_value
                      : part == QuadPart::Hole
                          ? void_value
                          : static_cast<std::int16_t>(std::lround(z)));
    }
  return cells;
}

void write_ehdr(const std::string &base,
                const std::vector<std::int16_t> &cells) {
  std::ofstream header(base + ".hdr");
  header << "NROWS " << rows << "\nNCOLS " << cols
         << "\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\nBYTEORDER I\n"
            "LAYOUT BIL\nNODATA "
         << fill_value << "\n";
  std::ofstream data(base + ".bil", std::ios::binary);
  // GDAL knows one no-data value: the voids are given the fill's.
  for (std::int16_t cell : cells) {
    const auto bits =
        static_cast<std::uint16_t>(cell > -1000 ? cell : fill_value);
    data.put(static_cast<char>(bits & 0xff)).put(static_cast<char>(bits >> 8));
  }
}

std::vector<float> read_bil(const std::string &path) {
  const std::string bytes = read_file(path);
  std::vector<float> values;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    values.push_back(static_cast<std::int16_t>(
        static_cast<std::uint8_t>(bytes[i]) |
        static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  return values;
}

// How many cells end at or below `level` on the scale of the valid cells;
// a cell left without data is at the floor, as it is in a heightmap.
std::size_t at_or_below(const std::vector<float> &values, std::uint16_t level,
                        const heightmap::Scale &scale) {
  std::size_t count = 0;
  for (float v : values)
    count += v <= -1000 || heightmap::level_of(v, scale) <= level;
  return count;
}

TEST(FillAgainstGdal, FilledCellsSinkNoLowerThanGdalFillnodatasDo) {
  const std::vector<std::int16_t> cells = quad_with_voids();
  std::vector<float> mine(cells.begin(), cells.end());
  std::vector<std::uint8_t> valid;
  heightmap::Scale scale{1e9, -1e9};
  for (std::int16_t cell : cells) {
    valid.push_back(cell > -1000);
    if (cell > -1000) {
      scale.lowest = std::min<double>(scale.lowest, cell);
      scale.highest = std::max<double>(scale.highest, cell);
    }
  }
  ASSERT_TRUE(raster::fill_nodata(mine, valid, rows, cols));

  if (!outside_tool("gdal_fillnodata.py"))
    return;
  ScratchDir dir;
  write_ehdr(dir.file("quad"), cells);
  // Far enough that GDAL too fills every cell: at its default of 100 the
  // west wedge's far corner stays at the floor.
  const RunResult gdal =
      run_program(find_program("gdal_fillnodata.py"),
                  {"-q", "-md", "1000", "-of", "EHdr", dir.file("quad.bil"),
                   dir.file("gdal.bil")},
                  "", 60);
  ASSERT_EQ(gdal.status, 0) << gdal.err;
  const std::vector<float> theirs = read_bil(dir.file("gdal.bil"));
  ASSERT_EQ(theirs.size(), mine.size());

  const std::vector<float> valid_only = [&] {
    std::vector<float> v(mine.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = valid[i] ? cells[i] : static_cast<float>(scale.highest);
    return v;
  }();
  // The floor, 1% and 5% of the range.
  for (std::uint16_t level :
       {std::uint16_t{0}, std::uint16_t{655}, std::uint16_t{3277}}) {
    const std::size_t ours = at_or_below(mine, level, scale);
    const std::size_t gdals = at_or_below(theirs, level, scale);
    EXPECT_LE(ours, gdals) << "at or below level " << level;
    // Filled cells may reach low ground beside low valid cells, never
    // below the lowest of them.
    EXPECT_GE(ours, at_or_below(valid_only, level, scale));
    std::cout << "level <= " << level << ": valid cells "
              << at_or_below(valid_only, level, scale) << ", valdoren " << ours
              << ", gdal_fillnodata " << gdals << "\n";
  }
}

} // namespace
