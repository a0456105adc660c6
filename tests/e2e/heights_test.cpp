// The heights written as the transfer stores them: --format and the
// extensions that choose it, 16-bit and float cells, the DDSH, DDOM and
// IDEN modules read and what they may hold that the program refuses.
#include "harness.h"
#include "placed_transfer.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

namespace {

using sdts_writer::Layout;

// A transfer of two rows of three cells in folder `name`, with the DDSH,
// DDOM and IDEN modules given (empty: none).
std::string write_transfer(const ScratchDir &dir, const std::string &name,
                           const std::string &cel0, const std::string &ddsh,
                           const std::string &ddom = "",
                           const std::string &iden = "") {
  const std::string folder = dir.file(name);
  ::mkdir(folder.c_str(), 0755);
  dir.write(name + "/TESTLDEF.DDF", sdts_writer::ldef_module(2, 3));
  dir.write(name + "/TESTCEL0.DDF", cel0);
  if (!ddsh.empty())
    dir.write(name + "/TESTDDSH.DDF", ddsh);
  if (!ddom.empty())
    dir.write(name + "/TESTDDOM.DDF", ddom);
  if (!iden.empty())
    dir.write(name + "/TESTIDEN.DDF", iden);
  return folder;
}

std::string int_cells() {
  return sdts_writer::cel0_module({{100, 200, -32767}, {-32766, 150, 300}},
                                  Layout::RThenBare);
}

// GDAL's Python reading of a file: its type, NoData and cells, one line.
std::string gdal_cells(const std::string &file) {
  const RunResult r = run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom osgeo import gdal\nd = gdal.Open(sys.argv[1])\n"
       "b = d.GetRasterBand(1)\n"
       "print(gdal.GetDataTypeName(b.DataType), b.GetNoDataValue(), "
       "b.GetUnitType() or '-', d.GetMetadataItem('TITLE'), "
       "b.ReadAsArray().tolist())",
       file},
      "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void expect_stop(const RunResult &r, const std::string &line) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + line + "\n");
}

} // namespace

TEST(Formats, ABadFormatIsAUsageErrorNamingTheFormats) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-f", "jpeg", "t", "o"},
        std::vector<std::string>{"--format=gif", "t", "o"},
        std::vector<std::string>{"--outdir", "o", "-fx", "t"}}) {
    SCOPED_TRACE(bracketed(args));
    const RunResult r = run_valdoren(args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("' is no format; the formats are tga, tif, png, r16, "
                         "png8\n"),
              std::string::npos)
        << r.err;
  }
}

// What a file holds, told by its first bytes: "tif", "tga", "png16",
// "png8", or "r16" for the six cells' twelve bytes of nothing else.
std::string kind_of(const std::string &bytes) {
  const std::string start = bytes.substr(0, 4);
  // libtiff writes in the machine's byte order.
  if (start == std::string("II*\0", 4) || start == std::string("MM\0*", 4))
    return "tif";
  if (bytes.substr(0, 3) == std::string("\0\1\1", 3))
    return "tga";
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && bytes.size() > 24)
    return bytes[24] == 16 ? "png16" : bytes[24] == 8 ? "png8" : "png?";
  return bytes.size() == 12 ? "r16" : "unknown";
}

TEST(Formats, TheExtensionOrTheOptionChoosesTheFormat) {
  ScratchDir dir;
  const std::string t = write_transfer(
      dir, "t", int_cells(), sdts_writer::ddsh_module("BI16", "FEET"));
  struct Case {
    std::vector<std::string> options;
    std::string name;
    const char *kind;
  };
  const Case cases[] = {
      {{}, "a.tif", "tif"},
      {{}, "a.TIFF", "tif"},
      {{}, "a.tga", "tga"},
      {{}, "a", "tga"},
      {{"-f", "tif"}, "a.dem", "tif"},
      {{"--format=tga"}, "a.tif", "tga"},
      {{"--any-name"}, "a.tif", "tga"},
      {{}, "a.png", "png16"},
      {{}, "a.PNG", "png16"},
      {{}, "a.r16", "r16"},
      {{}, "a.R16", "r16"},
      {{"-f", "png8"}, "a.png", "png8"},
      {{"--format=PNG8"}, "a.img", "png8"},
      {{"-f", "png"}, "a.dat", "png16"},
      {{"-fr16"}, "a.raw", "r16"},
      {{"--format=tga"}, "a.png", "tga"},
      {{"--any-name"}, "a.png", "tga"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " " + bracketed(c.options));
    ScratchDir out;
    std::vector<std::string> args = c.options;
    args.push_back(t);
    args.push_back(out.file(c.name));
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kind_of(read_file(out.file(c.name))), c.kind);
  }
  // On standard output the same file as in a file.
  for (const char *format : {"tif", "png", "r16", "png8"}) {
    SCOPED_TRACE(format);
    ScratchDir out;
    RunResult r = run_valdoren({"-f", format, t, out.file("a")}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_valdoren({"-f", format, t, "-"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(out.file("a")));
  }
}

TEST(Formats, GeoTiffCellsAsStoredWithNoDataForVoidAndFill) {
  if (!outside_tool("gdalinfo"))
    return;
  ScratchDir dir;
  struct Case {
    const char *name;
    std::string cel0, ddsh, ddom;
    const char *cells;
  };
  const Case cases[] = {
      // No DDSH: 16-bit cells of no known unit.
      {"bare", int_cells(), "", "",
       "Int16 -32766.0 - None [[100, 200, -32766], [-32766, 150, 300]]\n"},
      {"feet", int_cells(), sdts_writer::ddsh_module("BI16", "FEET"), "",
       "Int16 -32766.0 ft TITLE [[100, 200, -32766], [-32766, 150, 300]]\n"},
      // Floats, high byte first, and the DDOM's own void value.
      {"float",
       sdts_writer::cel0_float_module(
           {{1.5f, -0.25f, -9999.0f}, {-32766.0f, 1e-3f, 2000.125f}},
           Layout::AllD),
       sdts_writer::ddsh_module("BFP32", "METERS", "0.001"),
       sdts_writer::ddom_module("-9999"),
       "Float32 -32766.0 m TITLE [[1.5, -0.25, -32766.0], [-32766.0, "
       "0.0010000000474974513, 2000.125]]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t =
        write_transfer(dir, c.name, c.cel0, c.ddsh, c.ddom,
                       sdts_writer::iden_module("TITLE", "1999", "20000101"));
    const std::string tif = dir.file(std::string(c.name) + ".tif");
    const RunResult r = run_valdoren({t, tif}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = c.cells;
    if (c.ddsh.empty())
      expected.replace(expected.find("None"), 4, "TITLE");
    EXPECT_EQ(gdal_cells(tif), expected);
  }
}

TEST(Formats, WhatTheCellModulesHoldThatIsNotReadStopsNamingIt) {
  ScratchDir dir;
  struct Case {
    const char *name;
    std::string cel0, ddsh, line;
  };
  const Case cases[] = {
      {"format", int_cells(), sdts_writer::ddsh_module("BUI8", "METERS"),
       "/TESTDDSH.DDF: cell format (FMT) \"BUI8\" is not handled (BI16 or "
       "BFP32 are)"},
      {"unit", int_cells(), sdts_writer::ddsh_module("BI16", "FATHOMS"),
       "/TESTDDSH.DDF: elevation unit (UNIT) \"FATHOMS\" is not handled "
       "(METERS or FEET are)"},
      {"width", int_cells(), sdts_writer::ddsh_module("BFP32", "METERS"),
       "/TESTCEL0.DDF: the cells' field (CVLS) is not of 32-bit binary cells "
       "(B(32)), as the DDSH module's format BFP32 says"},
  };
  for (const Case &c : cases)
    for (const char *image : {"o.tif", "o.tga"}) {
      SCOPED_TRACE(std::string(c.name) + " " + image);
      const std::string t = write_transfer(dir, c.name, c.cel0, c.ddsh);
      const RunResult r = run_valdoren({t, dir.file(image)}, "");
      expect_stop(r, t + c.line);
      EXPECT_FALSE(file_exists(dir.file(image)));
    }
}

TEST(Formats, AFloatTransfersPictureIsItsCellsRounded) {
  ScratchDir dir;
  const std::string floats = write_transfer(
      dir, "f",
      sdts_writer::cel0_float_module(
          {{100.4f, 199.5f, -32767.0f}, {-32766.0f, 150.49f, 299.5f}},
          Layout::RThenBare),
      sdts_writer::ddsh_module("BFP32", "METERS"));
  const std::string ints = write_transfer(
      dir, "i",
      sdts_writer::cel0_module({{100, 200, -32767}, {-32766, 150, 300}},
                               Layout::RThenBare),
      "");
  RunResult r = run_valdoren({"-v", floats, dir.file("f.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("max_elevation is:  300\nmin_elevation is:  100\n"),
            std::string::npos)
      << r.out;
  r = run_valdoren({ints, dir.file("i.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("f.tga")), read_file(dir.file("i.tga")));
}

TEST(Formats, ACatalogueNamesItsOutputsForTheFormat) {
  ScratchDir dir;
  write_transfer(dir, "a", int_cells(),
                 sdts_writer::ddsh_module("BI16", "METERS"));
  write_transfer(dir, "b", int_cells(), "");
  const RunResult r =
      run_valdoren({"-v", "--format=tif", "--outdir", dir.file("o"),
                    dir.file("a"), dir.file("b")},
                   "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.file("o")), (std::set<std::string>{"a.tif", "b.tif"}));
  const std::string start = read_file(dir.file("o/a.tif")).substr(0, 4);
  EXPECT_TRUE(start == std::string("II*\0", 4) ||
              start == std::string("MM\0*", 4));
  EXPECT_NE(r.out.find("format:  tif (GeoTIFF of Int16 cells, DEFLATE)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("NoData value:  -32766"), std::string::npos) << r.out;
}

// A GeoTIFF places itself: no sidecars beside it, and older ones of its
// name (a picture's written under it with --any-name) are removed: GDAL
// would read the .aux.xml over the GeoTIFF's own tags.
TEST(Formats, AGeoTiffIsPlacedByItsGeoKeysAlone) {
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "p");
  for (const char *old : {"o.tiw", "o.tif.aux.xml", "o.prj"})
    dir.write(old, "older\n");
  RunResult r = run_valdoren({"-v", t, dir.file("o.tif")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\ncoordinate system:  "), std::string::npos) << r.out;
  EXPECT_TRUE(ends_with(r.out, "\nwrote:  " + dir.file("o.tif") + "\n"))
      << r.out;
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"p", "o.tif"}));
  if (!outside_tool("gdalinfo"))
    return;
  // Where the TGA's sidecars place the picture.
  r = run_valdoren({t, dir.file("o.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult tif = run_program(find_program("gdalinfo"),
                                    {"-json", dir.file("o.tif")}, "", 30);
  const RunResult tga = run_program(find_program("gdalinfo"),
                                    {"-json", dir.file("o.tga")}, "", 30);
  ASSERT_EQ(tif.status, 0) << tif.err;
  EXPECT_EQ(text_between(tif.out, "\"geoTransform\":[", "]"),
            text_between(tga.out, "\"geoTransform\":[", "]"));
  EXPECT_EQ(text_between(tif.out, "\"cornerCoordinates\":{", "}"),
            text_between(tga.out, "\"cornerCoordinates\":{", "}"));
}

namespace {

// Others' readings of a heightmap, one line each: Pillow's of a PNG's
// values (numpy's of a raw one's), then for a PNG GDAL's NoData, Scale,
// Offset and unit, and whether it has a coordinate system.
std::string others_reading(const std::string &file, bool raw) {
  const RunResult r = run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys\n"
       "import numpy\n"
       "from PIL import Image\n"
       "from osgeo import gdal\n"
       "if sys.argv[2] == 'raw':\n"
       "    print(numpy.fromfile(sys.argv[1], '<u2').reshape(2, 3).tolist())\n"
       "    sys.exit(0)\n"
       "print(numpy.array(Image.open(sys.argv[1])).tolist())\n"
       "d = gdal.Open(sys.argv[1])\n"
       "b = d.GetRasterBand(1)\n"
       "print(b.GetNoDataValue(), repr(b.GetScale()), repr(b.GetOffset()), "
       "b.GetUnitType() or '-', 'placed' if d.GetProjection() else "
       "'unplaced')",
       file, raw ? "raw" : "png"},
      "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

} // namespace

// The valid cells from 1 to 65535 (or over --range, outside held), void
// and fill 0, read back by Pillow, numpy and GDAL through the .aux.xml:
// value * scale + offset is the height again, within half a step.
TEST(Formats, HeightmapsHoldTheValidCellsScaledWithNoDataZero) {
  if (!outside_tool("gdalinfo"))
    return;
  ScratchDir dir;
  const std::string ints = write_transfer(
      dir, "i", int_cells(), sdts_writer::ddsh_module("BI16", "METERS"));
  const std::string floats = write_transfer(
      dir, "f",
      sdts_writer::cel0_float_module(
          {{1.5f, -0.25f, -9999.0f}, {-32766.0f, 1e-3f, 2000.125f}},
          Layout::AllD),
      sdts_writer::ddsh_module("BFP32", "FEET", "0.001"),
      sdts_writer::ddom_module("-9999"));
  struct Case {
    const char *name;
    std::string transfer;
    std::vector<std::string> options;
    const char *values;
    std::vector<double> heights; // the cells with data, as stored
  };
  const Case cases[] = {
      {"own extremes",
       ints,
       {},
       "[[1, 32768, 0], [0, 16385, 65535]]\n",
       {100, 200, 0, 0, 150, 300}},
      // 100 held at the bottom, 300 at the top.
      {"--range",
       ints,
       {"--range", "150", "250"},
       "[[1, 32768, 0], [0, 1, 65535]]\n",
       {150, 200, 0, 0, 150, 250}},
      {"float", floats, {}, nullptr, {1.5, -0.25, 0, 0, 1e-3, 2000.125}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir out;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.transfer, out.file("o.png")});
    RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    args.back() = out.file("o.r16");
    r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    // Unplaced, but the values' meaning beside them.
    EXPECT_EQ(names_in(out.path()),
              (std::set<std::string>{"o.png", "o.png.aux.xml", "o.r16",
                                     "o.r16.aux.xml"}));
    EXPECT_EQ(read_file(out.file("o.r16.aux.xml")),
              read_file(out.file("o.png.aux.xml")));

    const std::vector<std::string> png =
        lines_of(others_reading(out.file("o.png"), false));
    ASSERT_EQ(png.size(), 2u);
    if (c.values) {
      EXPECT_EQ(png[0] + "\n", c.values);
    }
    EXPECT_EQ(others_reading(out.file("o.r16"), true), png[0] + "\n");

    std::istringstream band(png[1]);
    double no_data = -1, scale = 0, offset = 0;
    std::string unit, placed;
    band >> no_data >> scale >> offset >> unit >> placed;
    EXPECT_EQ(no_data, 0);
    EXPECT_EQ(unit, c.transfer == floats ? "ft" : "m");
    EXPECT_EQ(placed, "unplaced");
    // The values again, from Pillow's line.
    std::vector<double> values;
    std::string text = png[0];
    for (char &ch : text)
      if (ch == '[' || ch == ']' || ch == ',')
        ch = ' ';
    std::istringstream numbers(text);
    for (double v; numbers >> v;)
      values.push_back(v);
    ASSERT_EQ(values.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      const bool missing = k == 2 || k == 3;
      EXPECT_EQ(values[k] == 0, missing);
      if (!missing) {
        EXPECT_NEAR(values[k] * scale + offset, c.heights[k],
                    scale / 2 * 1.000001);
      }
    }
  }
}

// A placed heightmap's sidecars: the world file as GDAL's PNG reader looks
// for it (.pgw), and the coordinate system in the .aux.xml, which is where
// that reader takes it from. Without georeferencing the older placing
// sidecars of the name go; a heightmap keeps its band's .aux.xml.
TEST(Formats, HeightmapsAndThePngPictureGoInPlaceWithTheirSidecars) {
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "p");
  // The picture's world file, which the others' equal.
  ASSERT_EQ(run_valdoren({t, dir.file("p.tga")}, "").status, 0);
  struct Case {
    std::vector<std::string> options;
    // The image, then what "wrote:" names beside it, in its order.
    std::vector<std::string> wrote;
    const char *world; // an older world file of the name
    bool band;         // the .aux.xml holds the Scale and Offset
  };
  const Case cases[] = {
      {{}, {"o.png", "o.pgw", "o.png.aux.xml", "o.prj"}, "o.pgw", true},
      {{}, {"O.PNG", "O.PGW", "O.PNG.aux.xml", "O.prj"}, "O.PGW", true},
      {{}, {"o.r16", "o.r16w", "o.r16.aux.xml", "o.prj"}, "o.r16w", true},
      {{"-f", "png8"},
       {"o.png", "o.pgw", "o.png.aux.xml", "o.prj"},
       "o.pgw",
       false},
      {{"--no-georef"}, {"o.png", "o.png.aux.xml"}, "o.pgw", true},
      {{"--no-georef"}, {"o.r16", "o.r16.aux.xml"}, "o.r16w", true},
      {{"--no-georef", "-f", "png8"}, {"o.png"}, "o.pgw", false},
  };
  for (const Case &c : cases) {
    const std::string &image = c.wrote[0];
    SCOPED_TRACE(image + " " + bracketed(c.options));
    const bool placed = c.wrote.size() == 4;
    ScratchDir out;
    // Older sidecars of the name, as another format's run left them.
    for (const std::string &old :
         {std::string(c.world), image + ".aux.xml",
          std::string(image[0] == 'O' ? "O.prj" : "o.prj")})
      out.write(old, "older\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-v", t, out.file(image)});
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(out.path()),
              std::set<std::string>(c.wrote.begin(), c.wrote.end()));
    std::string wrote = "wrote:  ";
    for (std::size_t i = 0; i < c.wrote.size(); ++i)
      wrote += (i ? ", " : "") + out.file(c.wrote[i]);
    EXPECT_TRUE(ends_with(r.out, "\n" + wrote + "\n")) << r.out;
    const std::string aux = out.file(image + ".aux.xml");
    if (!file_exists(aux))
      continue;
    const std::string text = read_file(aux);
    EXPECT_EQ(text.find("<Scale>") != std::string::npos, c.band) << text;
    EXPECT_EQ(text.find("<NoDataValue>0<") != std::string::npos, c.band)
        << text;
    // The coordinate system with the placing sidecars only.
    EXPECT_EQ(text.find("<SRS>") != std::string::npos, placed) << text;
    if (placed) {
      EXPECT_EQ(read_file(out.file(c.wrote[1])), read_file(dir.file("p.tgw")));
    }
  }
  if (!outside_tool("gdalinfo"))
    return;
  // Where the TGA's sidecars place the picture, with the CRS.
  ScratchDir out;
  RunResult r = run_valdoren({t, out.file("o.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_valdoren({t, out.file("h.png")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_valdoren({"-f", "png8", t, out.file("p.png")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult tga = run_program(find_program("gdalinfo"),
                                    {"-json", out.file("o.tga")}, "", 30);
  ASSERT_EQ(tga.status, 0) << tga.err;
  for (const char *png : {"h.png", "p.png"}) {
    SCOPED_TRACE(png);
    const RunResult info =
        run_program(find_program("gdalinfo"), {"-json", out.file(png)}, "", 30);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(text_between(info.out, "\"geoTransform\":[", "]"),
              text_between(tga.out, "\"geoTransform\":[", "]"));
    EXPECT_EQ(text_between(info.out, "\"coordinateSystem\":{", "}"),
              text_between(tga.out, "\"coordinateSystem\":{", "}"));
    EXPECT_NE(text_between(info.out, "\"coordinateSystem\":{", "}"), "");
  }
}

TEST(Formats, ACatalogueOfHeightmapsNamesItsOutputsAndTellsTheScale) {
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "t");
  struct Case {
    const char *format;
    std::set<std::string> names;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"png",
       {"t.png", "t.pgw", "t.png.aux.xml", "t.prj"},
       {"format:  png (16-bit grayscale PNG heightmap)\n",
        "NoData value:  0 (void and fill cells)\n",
        "\nscale:  ", "\noffset:  "}},
      {"r16",
       {"t.r16", "t.r16w", "t.r16.aux.xml", "t.prj"},
       {"format:  r16 (raw 16-bit little-endian heightmap, north row first)\n",
        "NoData value:  0 (void and fill cells)\n",
        "\nscale:  ", "\noffset:  "}},
      {"png8",
       {"t.png", "t.pgw", "t.png.aux.xml", "t.prj"},
       {"format:  png8 (8-bit grayscale PNG picture)\n",
        "NoData value:  none"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    ScratchDir out;
    const RunResult r = run_valdoren(
        {"-v", std::string("--format=") + c.format, "--outdir", out.path(), t},
        "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(out.path()), c.names);
    for (const std::string &line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("\nscale:  ") != std::string::npos,
              std::string(c.format) != "png8");
  }
}

// The PNG picture's levels are the TGA's pixels as shown, --range and all.
TEST(Formats, ThePngPictureIsTheTgasGrayLevels) {
  if (!outside_tool("gdalinfo"))
    return;
  ScratchDir dir;
  const std::string t = write_transfer(dir, "t", int_cells(), "");
  for (const std::vector<std::string> &range :
       {std::vector<std::string>{},
        std::vector<std::string>{"--range", "150", "250"}}) {
    SCOPED_TRACE(bracketed(range));
    std::vector<std::string> args = range;
    args.insert(args.end(), {"-f", "png8", t, dir.file("p.png")});
    ASSERT_EQ(run_valdoren(args, "").status, 0);
    args = range;
    args.insert(args.end(), {t, dir.file("p.tga")});
    ASSERT_EQ(run_valdoren(args, "").status, 0);
    const RunResult r =
        run_program("/usr/bin/python3",
                    {"-c",
                     "import sys\nfrom PIL import Image\n"
                     "for f in sys.argv[1:]:\n"
                     "    i = Image.open(f)\n"
                     "    print(i.mode, list(i.convert('L').getdata()))",
                     dir.file("p.png"), dir.file("p.tga")},
                    "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 2), "L ");
    EXPECT_EQ(lines[0].substr(2), lines[1].substr(lines[1].find(' ') + 1));
    // Void and fill are black, and the range moves the levels.
    EXPECT_NE(lines[0].find(range.empty() ? "[0, 126, 0, 0, 63, 253]"
                                          : "[0, 126, 0, 0, 0, 254]"),
              std::string::npos)
        << lines[0];
  }
}

// An image named as one of its format's own sidecars is refused, as the
// picture's is; --no-georef leaves a heightmap only its .aux.xml, which no
// image name can be.
TEST(Formats, AHeightmapNamedAsItsOwnSidecarIsRefusedUnlessWrittenAlone) {
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "p");
  struct Case {
    std::vector<std::string> options;
    const char *image;
    bool refused;
  };
  const Case cases[] = {
      {{"-f", "png"}, "x.prj", true},
      {{"-f", "png8"}, "x.prj", true},
      {{"--no-georef", "-f", "png"}, "x.prj", false},
      // A raw heightmap's world file is x.raww, not the picture's x.raw.
      {{"-f", "r16"}, "x.raw", false},
      {{"-f", "tga"}, "x.raw", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + bracketed(c.options));
    ScratchDir out;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {t, out.file(c.image)});
    const RunResult r = run_valdoren(args, "");
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.err;
    EXPECT_EQ(file_exists(out.file(c.image)), !c.refused);
    if (c.refused) {
      EXPECT_NE(r.err.find(": is also the name of its "), std::string::npos)
          << r.err;
    }
  }
}
