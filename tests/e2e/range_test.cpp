// A fixed gray scale (--range MIN MAX): tiles of a mosaic share one map, so
// the same elevation is the same gray in each of them.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

typedef std::vector<std::vector<std::int16_t>> Grid;

constexpr std::size_t image_start = 18 + 768; // header and palette

// Writes a transfer of the given cells into `folder` and returns the folder.
std::string write_tile(const ScratchDir &dir, const std::string &folder,
                       const Grid &cells) {
  const std::string path = dir.file(folder);
  if (::mkdir(path.c_str(), 0777) != 0)
    throw std::runtime_error("cannot make " + path);
  const int rows = static_cast<int>(cells.size());
  const int columns = static_cast<int>(cells[0].size());
  if (!sdts_writer::write_file(path + "/0001LDEF.DDF",
                               sdts_writer::ldef_module(rows, columns)) ||
      !sdts_writer::write_file(
          path + "/0001CEL0.DDF",
          sdts_writer::cel0_module(cells, sdts_writer::Layout::RThenBare)))
    throw std::runtime_error("cannot write the tile " + path);
  return path;
}

// The gray of cell (row, column) of the cell module in an image: the first
// record is the top row, and the image is stored from its bottom row up.
int gray_at(const std::string &tga, int rows, int columns, int row,
            int column) {
  const std::size_t at = image_start +
                         static_cast<std::size_t>(rows - 1 - row) *
                             static_cast<std::size_t>(columns) +
                         static_cast<std::size_t>(column);
  if (at >= tga.size())
    throw std::runtime_error("image too short");
  return static_cast<unsigned char>(tga[at]);
}

std::string convert(const std::vector<std::string> &options,
                    const std::string &transfer, const std::string &out) {
  std::vector<std::string> args = options;
  args.push_back(transfer);
  args.push_back(out);
  const RunResult r = run_valdoren(args, "");
  if (r.status != 0)
    ADD_FAILURE() << "conversion of " << transfer << " failed: " << r.err;
  return read_file(out);
}

// Ground that rises to the east: the west tile's last column is the east
// tile's first, as adjacent quadrangles overlap by one posting.
constexpr int tile_rows = 12;
constexpr int tile_columns = 9;
std::int16_t ground(int row, int column) {
  return static_cast<std::int16_t>(1200 + 37 * column + 5 * row);
}
Grid tile(int first_column) {
  Grid g(tile_rows);
  for (int i = 0; i < tile_rows; ++i)
    for (int j = 0; j < tile_columns; ++j)
      g[static_cast<std::size_t>(i)].push_back(ground(i, first_column + j));
  return g;
}

} // namespace

TEST(Range, AdjacentTilesShareTheGrayOfTheirCommonColumn) {
  ScratchDir dir;
  const std::string west = write_tile(dir, "west", tile(0));
  const std::string east = write_tile(dir, "east", tile(tile_columns - 1));
  const std::vector<std::string> range = {"--range", "1100", "2000"};
  const std::string w = convert(range, west, dir.file("w.tga"));
  const std::string e = convert(range, east, dir.file("e.tga"));
  // Each tile on its own scale, for contrast: there the seam shows.
  const std::string w_own = convert({}, west, dir.file("w0.tga"));
  const std::string e_own = convert({}, east, dir.file("e0.tga"));

  int differ_on_own_scales = 0;
  for (int row = 0; row < tile_rows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(gray_at(w, tile_rows, tile_columns, row, tile_columns - 1),
              gray_at(e, tile_rows, tile_columns, row, 0));
    differ_on_own_scales +=
        gray_at(w_own, tile_rows, tile_columns, row, tile_columns - 1) !=
        gray_at(e_own, tile_rows, tile_columns, row, 0);
  }
  EXPECT_EQ(differ_on_own_scales, tile_rows);
}

TEST(Range, EndsClampingAndNoData) {
  struct Case {
    const char *min, *max;
    std::vector<std::int16_t> cells;
    std::vector<int> grays;
  };
  // MIN and MAX themselves, the cells beyond them, no-data and -1000; the
  // tiles' own extremes are not the range's. Over 1000..1005 the map in
  // single precision lands MAX itself at 253.7: it is held at 254.
  const Case cases[] = {
      {"1000",
       "2000",
       {1000, 2000, 1500, 900, 2500, 1001, 1999, -32766, -1000, -999},
       {0, 254, 127, 0, 254, 0, 253, 0, 0, 0}},
      {"1000",
       "1005",
       {1005, 1006, 1000, 999, -32766, 1004, 1001},
       {254, 254, 0, 0, 0, 203, 50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.min) + " to " + c.max);
    ScratchDir dir;
    const int columns = static_cast<int>(c.cells.size());
    const std::string t = write_tile(dir, "t", {c.cells});
    const std::string tga =
        convert({"--range", c.min, c.max}, t, dir.file("t.tga"));
    for (int j = 0; j < columns; ++j)
      EXPECT_EQ(gray_at(tga, 1, columns, 0, j),
                c.grays[static_cast<std::size_t>(j)])
          << "elevation " << c.cells[static_cast<std::size_t>(j)];
  }
}

TEST(Range, TheVerboseLinesShowTheRangeUsed) {
  ScratchDir dir;
  const std::string t = write_tile(dir, "t", tile(0));
  const RunResult r =
      run_valdoren({"-v", "--range", "-50", "3000", t, dir.file("t.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("max_elevation is:  1551\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("gray range is:  -50 to 3000\nelevrange is:  3050\n"),
            std::string::npos)
      << r.out;

  const RunResult plain = run_valdoren({"-v", t, dir.file("p.tga")}, "");
  EXPECT_EQ(plain.out.find("gray range"), std::string::npos);
  EXPECT_NE(plain.out.find("elevrange is:  351\n"), std::string::npos)
      << plain.out;
}

TEST(Range, WrongValuesAreUsageErrors) {
  ScratchDir dir;
  const std::string t = write_tile(dir, "t", tile(0));
  const std::string out = dir.file("o.tga");
  const std::vector<std::vector<std::string>> cases = {
      {"--range", "100", t, out},        {"--range", "a", "200", t, out},
      {"--range", "10", "10", t, out},   {"--range", "20", "10", t, out},
      {"--range", "0", "40000", t, out}, {"--range", "1.5", "9", t, out},
      {t, out, "--range", "1"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(bracketed(args));
    const RunResult r = run_valdoren(args, "");
    expect_usage_error(r);
    EXPECT_FALSE(file_exists(out));
  }
}
