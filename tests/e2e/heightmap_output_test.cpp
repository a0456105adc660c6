// --heightmap=ENGINE through the program: a generated float transfer in
// feet with voids inside and fill wedges along its edges, made into each
// engine's heightmap and compared with GDAL's route (gdal_fillnodata, then
// a bilinear resampling); its sidecar's figures; the old georeferencing
// sidecars gone; the catalogue's names; and every refusal.
#include "harness.h"
#include "heightmap_fixture.h"
#include "reference_modules.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

using sdts_writer::Layout;

constexpr int rows = 300, cols = 240;
constexpr float void_value = -32767, fill_value = -32766;
constexpr double foot_m = 1200.0 / 3937.0;

// Ground rising to the east in feet, with fractions; a wide fill wedge in
// the west and a narrow one in the east, shallow ones north and south, and
// voids inside, one in the lowest ground.
std::vector<std::vector<float>> quad_cells() {
  std::vector<std::vector<float>> cells(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double x = c, y = r;
      const QuadPart part = quad_part(r, c, rows, cols);
      const double z = 650.25 + 9.5 * x + 130 * std::sin(x / 13 + y / 29) +
                       80 * std::cos(y / 17);
      cells[static_cast<std::size_t>(r)].push_back(
          part == QuadPart::Wedge  ? fill_value
          : part == QuadPart::Hole ? void_value
                                   : static_cast<float>(z));
    }
  return cells;
}

// The transfer's folder `name` in `dir`, placed with 10 m cells, and
// optionally without its reference modules.
std::string write_transfer(const ScratchDir &dir, const std::string &name,
                           const std::vector<std::vector<float>> &cells,
                           bool placed = true) {
  ::mkdir(dir.file(name).c_str(), 0755);
  const std::string in = name + "/TEST";
  dir.write(in + "LDEF.DDF",
            sdts_writer::ldef_module(static_cast<int>(cells.size()),
                                     static_cast<int>(cells[0].size())));
  dir.write(in + "CEL0.DDF",
            sdts_writer::cel0_float_module(cells, Layout::RThenBare,
                                           sdts_writer::length_digits_10m + 1));
  dir.write(in + "DDSH.DDF", sdts_writer::ddsh_module("BFP32", "FEET"));
  dir.write(in + "DDOM.DDF", sdts_writer::ddom_module());
  if (placed) {
    reference_modules::Iref i;
    i.xorg = "500000";
    i.yorg = "4000000";
    i.xhrs = "10.0";
    i.yhrs = "10.0";
    dir.write(in + "IREF.DDF", reference_modules::iref_module(i));
    dir.write(in + "RSDF.DDF",
              reference_modules::rsdf_binary_module(1005, 2995));
    dir.write(in + "XREF.DDF",
              reference_modules::xref_module("UTM", "NAX", "17"));
  }
  return dir.file(name);
}

// The cells as GDAL reads them: an EHdr raster of 32-bit floats.
std::string write_ehdr(const ScratchDir &dir,
                       const std::vector<std::vector<float>> &cells) {
  std::ofstream header(dir.file("cells.hdr"));
  header << "NROWS " << rows << "\nNCOLS " << cols
         << "\nNBANDS 1\nNBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\nLAYOUT BIL\n";
  // Little-endian, as the header says, on a machine of either order.
  std::ofstream data(dir.file("cells.bil"), std::ios::binary);
  for (const auto &row : cells)
    for (const float v : row) {
      std::uint32_t u;
      std::memcpy(&u, &v, sizeof u);
      for (int shift = 0; shift < 32; shift += 8)
        data.put(static_cast<char>((u >> shift) & 0xff));
    }
  return dir.file("cells.bil");
}

// The width and height a PNG's IHDR gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string &bytes) {
  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]));
  };
  const auto big = [&](std::size_t i) {
    return at(i) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
  };
  return {big(16), big(20)};
}

// tests/support/engine_compare.py: the row order and the samples among
// valid cells against GDAL's route, and no more samples at the lowest
// levels than its filling leaves.
void expect_like_gdal_route(const std::string &image, const std::string &engine,
                            const std::string &source, double low,
                            double high) {
  if (!outside_tool("gdalinfo"))
    return;
  char range[2][32];
  std::snprintf(range[0], sizeof range[0], "%.9g", low);
  std::snprintf(range[1], sizeof range[1], "%.9g", high);
  const RunResult r = run_program(
      "/usr/bin/python3",
      {std::string(VALDOREN_SOURCE_DIR) + "/tests/support/engine_compare.py",
       image, engine, source, range[0], range[1]},
      "", 120);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::cout << r.out;
}

} // namespace

TEST(Heightmap, AVoidedFeetTransferForEachEngine) {
  ScratchDir dir;
  const std::vector<std::vector<float>> cells = quad_cells();
  const std::string quad = write_transfer(dir, "quad", cells);
  const std::string source = write_ehdr(dir, cells);
  float low = 1e9f, high = -1e9f;
  for (const auto &row : cells)
    for (float v : row)
      if (v > -1000) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
  struct Case {
    std::string engine, name;
    std::uint32_t columns, rows;
  };
  // Unreal's 253 x 505: a pair of sizes one step apart, so the spacing
  // differs between the two ways.
  const Case cases[] = {{"unity", "q.r16", 513, 513},
                        {"unreal", "q.png", 253, 505}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.engine);
    const std::string image = dir.file(c.name);
    const RunResult r =
        run_valdoren({"-v", "--heightmap=" + c.engine, quad, image}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("heightmap:  " + c.engine), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("resolution:  [" + std::to_string(c.columns) + ", " +
                         std::to_string(c.rows) + "]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("wrote:  " + image + ", " + image + ".json\n"),
              std::string::npos)
        << r.out;
    const std::string bytes = read_file(image);
    if (c.engine == "unity")
      EXPECT_EQ(bytes.size(), std::size_t{2} * c.columns * c.rows);
    else
      EXPECT_EQ(png_size(bytes), std::make_pair(c.columns, c.rows));

    const std::string json = read_file(image + ".json");
    EXPECT_NE(json.find("\"engine\": \"" + c.engine + "\""), std::string::npos);
    EXPECT_EQ(json_figure(json, "resolution", 0), c.columns);
    EXPECT_EQ(json_figure(json, "resolution", 1), c.rows);
    EXPECT_DOUBLE_EQ(json_figure(json, "width_m"), (cols - 1) * 10.0);
    EXPECT_DOUBLE_EQ(json_figure(json, "length_m"), (rows - 1) * 10.0);
    // Feet in metres, by the US survey foot.
    const double min_m = static_cast<double>(low) * foot_m;
    const double max_m = static_cast<double>(high) * foot_m;
    EXPECT_DOUBLE_EQ(json_figure(json, "min_m"), min_m);
    EXPECT_DOUBLE_EQ(json_figure(json, "max_m"), max_m);
    EXPECT_DOUBLE_EQ(json_figure(json, "height_m"), max_m - min_m);
    if (c.engine == "unreal") {
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 0),
                       (cols - 1) * 1000.0 / (c.columns - 1));
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 1),
                       (rows - 1) * 1000.0 / (c.rows - 1));
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 2),
                       (max_m - min_m) * 100 / 512);
    } else {
      EXPECT_EQ(json.find("scale_cm"), std::string::npos);
    }
    expect_like_gdal_route(image, c.engine, source, low, high);
  }
}

// No world file, .prj or .aux.xml for a heightmap, and older ones of its
// name go, so that GDAL does not place the new grid by them.
TEST(Heightmap, OlderGeoreferencingSidecarsGoAndNoneAreWritten) {
  ScratchDir dir;
  const std::string quad = write_transfer(dir, "quad", quad_cells());
  ScratchDir out;
  for (const char *old : {"q.r16w", "q.prj", "q.r16.aux.xml", "p.pgw", "p.prj",
                          "p.png.aux.xml", "d.raww", "d.raw.aux.xml", "d.prj"})
    out.write(old, "old");
  for (const auto &[engine, name] :
       {std::make_pair("unity", "q.r16"), std::make_pair("unreal", "p.png"),
        std::make_pair("unity", "d.raw")}) {
    const RunResult r = run_valdoren(
        {"--heightmap=" + std::string(engine), quad, out.file(name)}, "", 60);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }
  EXPECT_EQ(names_in(out.path()),
            (std::set<std::string>{"q.r16", "q.r16.json", "p.png", "p.png.json",
                                   "d.raw", "d.raw.json"}));
}

TEST(Heightmap, TheCatalogueNamesItsOutputsForTheEngine) {
  ScratchDir dir;
  const std::string north = write_transfer(dir, "north", quad_cells());
  const std::string south = write_transfer(dir, "south.sdts", quad_cells());
  for (const auto &[engine, extension] :
       {std::make_pair("unity", ".r16"), std::make_pair("unreal", ".png")}) {
    SCOPED_TRACE(engine);
    ScratchDir out;
    const RunResult r = run_valdoren({"--heightmap", engine, "--outdir",
                                      out.path(), "-j", "2", north, south},
                                     "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string e = extension;
    EXPECT_EQ(names_in(out.path()),
              (std::set<std::string>{"north" + e, "north" + e + ".json",
                                     "south" + e, "south" + e + ".json"}));
    EXPECT_EQ(read_file(out.file("north" + e)),
              read_file(out.file("south" + e)));
  }
}

TEST(Heightmap, RefusalsLeaveNoFile) {
  ScratchDir dir;
  const std::string quad = write_transfer(dir, "quad", quad_cells());
  const std::string empty =
      write_transfer(dir, "empty",
                     {{void_value, fill_value, void_value},
                      {fill_value, fill_value, void_value}});
  const std::string wide =
      write_transfer(dir, "wide", {std::vector<float>(4098, 5.0f)});
  const std::string bare = write_transfer(dir, "bare", quad_cells(), false);
  ScratchDir out;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message; // the line on standard error, or its start
  };
  const std::string o = out.file("o");
  const Case cases[] = {
      {{"--heightmap=godot", quad, o + ".r16"},
       2,
       "--heightmap: 'godot' is no engine; the engines are unity, unreal"},
      {{"--heightmap=unity", quad, o + ".png"},
       2,
       o + ".png: --heightmap=unity writes a raw 16-bit heightmap; name it "
           ".r16 or .raw"},
      {{"--heightmap=unity", quad, o},
       2,
       o + ": --heightmap=unity writes a raw 16-bit heightmap; name it .r16 "
           "or .raw"},
      {{"--heightmap=unreal", quad, o + ".r16"},
       2,
       o + ".r16: --heightmap=unreal writes a 16-bit PNG heightmap; name it "
           ".png"},
      {{"--heightmap=unity", "-f", "png", quad, o + ".r16"},
       2,
       "--heightmap=unity writes the r16 format; --format png says otherwise "
       "(leave --format out)"},
      {{"--heightmap=unreal", "--outdir", out.path(), "-f", "tif", quad},
       2,
       "--heightmap=unreal writes the png format; --format tif says "
       "otherwise (leave --format out)"},
      {{"--heightmap=unity", "--any-name", quad, o + ".r16"},
       2,
       "--any-name writes TGA; --heightmap=unity writes its own format"},
      {{"--heightmap=unity", empty, o + ".r16"},
       1,
       o + ".r16: no cell holds an elevation to make a heightmap from"},
      {{"--heightmap=unity", wide, o + ".r16"},
       1,
       o + ".r16: 4098 x 1 cells do not fit unity's largest heightmap, 4097 x "
           "4097"},
      {{"--heightmap=unreal", bare, o + ".png"},
       1,
       o + ".png: a heightmap needs the cell size from the transfer's IREF, "
           "RSDF, LDEF and XREF modules, which do not give it"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const RunResult r = run_valdoren(c.args, "", 60);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("valdoren: " + c.message + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(names_in(out.path()).empty());
  }
}

// --range sets the scale's ends in the transfer's unit, as for the picture:
// tiles made with one range share their levels.
TEST(Heightmap, TheRangeSetsTheScale) {
  ScratchDir dir;
  const std::string quad = write_transfer(dir, "quad", quad_cells());
  const std::string image = dir.file("r.r16");
  const RunResult r = run_valdoren(
      {"--heightmap=unity", "--range", "0", "10000", quad, image}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = read_file(image + ".json");
  EXPECT_DOUBLE_EQ(json_figure(json, "min_m"), 0);
  EXPECT_DOUBLE_EQ(json_figure(json, "max_m"), 10000 * foot_m);
  // The samples lie within the valid cells' extremes, on the range's scale
  // (the transfer's own would put them at 0 and 65535).
  float low = 1e9f, high = -1e9f;
  for (const auto &row : quad_cells())
    for (float v : row)
      if (v > -1000) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
  const std::string bytes = read_file(image);
  std::uint16_t lowest = 65535, highest = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto v = static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(bytes[i]) |
        static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_GE(lowest, std::floor(low * 65535.0 / 10000));
  EXPECT_LE(highest, std::ceil(high * 65535.0 / 10000));
  EXPECT_GT(highest - lowest, (high - low) * 65535.0 / 10000 * 0.9);
}
