// The heightmaps and the picture as others' readers see them: Pillow for
// the PNGs, GDAL's Python reading for the 16-bit PNG with its .aux.xml
// and world file beside it (values, NoData, Scale, Offset, unit, place),
// numpy for the raw file. Python's readers are Unix's here.
#ifndef _WIN32
#include "georef/aux_xml.h"
#include "georef/sidecars.h"
#include "harness.h"
#include "png/png_writer.h"
#include "raster/height_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A python3 that imports `modules` (Debian's: python3-pil, python3-gdal,
// python3-numpy), the one on PATH first, then the system's, which a
// python of one's own on PATH may hide; "" and the test marked skipped
// (failed under VALDOREN_REQUIRE_TOOLS) when none does.
std::string python_with(const std::string &modules) {
  for (const std::string &python :
       {find_program("python3"), std::string("/usr/bin/python3")}) {
    if (python.empty() || !file_exists(python))
      continue;
    if (run_program(python, {"-c", "import " + modules}, "", 30).status == 0)
      return python;
  }
  const std::string missing = "a python3 that imports " + modules;
  if (std::getenv("VALDOREN_REQUIRE_TOOLS"))
    ADD_FAILURE() << missing << " is not installed";
  else
    [&] { GTEST_SKIP() << missing << " is not installed"; }();
  return {};
}

// What a script prints, one item a line.
std::vector<std::string> run_python(const std::string &python,
                                    const std::string &script,
                                    const std::vector<std::string> &args) {
  std::vector<std::string> all = {"-c", script};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = run_program(python, all, "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  return lines_of(r.out);
}

std::string joined(const std::vector<std::uint16_t> &v) {
  std::string s;
  for (std::uint16_t x : v)
    s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

// A grid of whole heights with void and fill cells, 3 rows of 5 columns
// (too narrow for rows and columns to be mistaken for each other).
constexpr std::int32_t rows = 3, cols = 5;
const std::vector<std::int16_t> heights = {
    1318, 1319,   1400,   1619, -32767, //
    1500, -32766, 1318,   1420, 1421,   //
    1619, 1500,   -32767, 1319, 1400};

raster::ScaledHeights scaled() {
  const std::vector<std::uint8_t> valid =
      raster::valid_cells(rows, cols, heights.data());
  return raster::scale_heights(rows, cols, heights.data(), valid.data());
}

georef::Placement placement() {
  georef::Placement p;
  p.left = 658995;
  p.top = 4929375;
  p.cell_width = p.cell_height = 30;
  p.system = {georef::Datum::Nad27, 12};
  return p;
}

} // namespace

// GDAL reads the values as written, NoData 0, and the scale and offset
// that give every valid height back to within half a step (the whole
// heights exactly, once rounded); the unit, the place and the EPSG code
// come from the .aux.xml and the .pgw.
TEST(HeightmapReaders, GdalReadsThePngWithItsAuxXml) {
  const std::string python = python_with("osgeo.gdal");
  if (python.empty())
    return;
  const raster::ScaledHeights s = scaled();
  ScratchDir dir;
  std::ostringstream png;
  write_png_gray16(png, rows, cols, s.values.data());
  ASSERT_TRUE(png.good());
  write_bytes(dir.file("h.png"), png.str());
  write_bytes(
      dir.file("h.png.aux.xml"),
      georef::heights_aux_xml({s.scale, s.offset, 0, "m"}, placement()));
  write_bytes(dir.file("h.pgw"), georef::world_file(placement()));
  const std::vector<std::string> seen = run_python(
      python,
      "import sys\n"
      "from osgeo import gdal, osr\n"
      "gdal.UseExceptions()\n"
      "d = gdal.Open(sys.argv[1])\n"
      "b = d.GetRasterBand(1)\n"
      "print(d.RasterXSize, d.RasterYSize, d.RasterCount,"
      " gdal.GetDataTypeName(b.DataType))\n"
      "print(repr(b.GetNoDataValue()), b.GetUnitType())\n"
      "print(repr(b.GetScale()), repr(b.GetOffset()))\n"
      "print(' '.join(repr(x) for x in d.GetGeoTransform()))\n"
      "srs = osr.SpatialReference(wkt=d.GetProjection())\n"
      "print(srs.GetAuthorityName(None), srs.GetAuthorityCode(None))\n"
      "a = b.ReadAsArray()\n"
      "print(' '.join(str(int(v)) for v in a.flatten()))\n"
      "print(' '.join('-' if v == b.GetNoDataValue() else"
      " str(round(v * b.GetScale() + b.GetOffset())) for v in a.flatten()))\n",
      {dir.file("h.png")});
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0], "5 3 1 UInt16");
  EXPECT_EQ(seen[1], "0.0 m");
  EXPECT_EQ(seen[2],
            georef::shortest(s.scale) + " " + georef::shortest(s.offset));
  EXPECT_EQ(seen[3], "658995.0 30.0 0.0 4929375.0 0.0 -30.0");
  EXPECT_EQ(seen[4], "EPSG 26712");
  EXPECT_EQ(seen[5], joined(s.values));
  std::string back;
  for (std::int16_t h : heights)
    back += (back.empty() ? "" : " ") +
            (h <= -32766 ? std::string("-") : std::to_string(h));
  EXPECT_EQ(seen[6], back);
}

// Pillow: the heightmap as 16-bit gray, the picture as 8-bit gray, both
// the right way up and round.
TEST(HeightmapReaders, PillowReadsBothPngs) {
  const std::string python = python_with("PIL.Image");
  if (python.empty())
    return;
  const raster::ScaledHeights s = scaled();
  std::vector<std::uint8_t> levels;
  std::vector<std::uint16_t> shown;
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    levels.push_back(static_cast<std::uint8_t>(i * 18 == 252 ? 255 : i * 18));
    shown.push_back(levels.back() == 255 ? 0 : levels.back());
  }
  ScratchDir dir;
  std::ostringstream png16, png8;
  write_png_gray16(png16, rows, cols, s.values.data());
  write_png_gray8(png8, rows, cols, levels.data());
  ASSERT_TRUE(png16.good() && png8.good());
  write_bytes(dir.file("h.png"), png16.str());
  write_bytes(dir.file("p.png"), png8.str());
  const std::vector<std::string> seen =
      run_python(python,
                 "import sys\n"
                 "from PIL import Image\n"
                 "for name in sys.argv[1:]:\n"
                 "    im = Image.open(name)\n"
                 "    print(im.format, im.mode, im.size[0], im.size[1])\n"
                 "    print(' '.join(str(v) for v in im.getdata()))\n",
                 {dir.file("h.png"), dir.file("p.png")});
  ASSERT_EQ(seen.size(), 4u);
  // Pillow 9 opens 16-bit gray as "I", later versions as "I;16".
  EXPECT_TRUE(seen[0] == "PNG I 5 3" || seen[0] == "PNG I;16 5 3") << seen[0];
  EXPECT_EQ(seen[1], joined(s.values));
  EXPECT_EQ(seen[2], "PNG L 5 3");
  EXPECT_EQ(seen[3], joined(shown));
}

TEST(HeightmapReaders, NumpyReadsTheRawFile) {
  const std::string python = python_with("numpy");
  if (python.empty())
    return;
  const raster::ScaledHeights s = scaled();
  ScratchDir dir;
  std::ostringstream raw;
  write_r16(raw, rows, cols, s.values.data());
  ASSERT_TRUE(raw.good());
  write_bytes(dir.file("h.r16"), raw.str());
  const std::vector<std::string> seen =
      run_python(python,
                 "import sys\n"
                 "import numpy\n"
                 "a = numpy.fromfile(sys.argv[1], dtype='<u2').reshape(3, 5)\n"
                 "print(' '.join(str(v) for v in a[0]))\n"
                 "print(' '.join(str(v) for v in a.flatten()))\n",
                 {dir.file("h.r16")});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "1 219 17854 65535 0");
  EXPECT_EQ(seen[1], joined(s.values));
}
#endif
