// The heights written as the transfer stores them: --format and the
// extensions that choose it, 16-bit and float cells, the DDSH, DDOM and
// IDEN modules read and what they may hold that the program refuses.
#include "harness.h"
#include "placed_transfer.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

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

TEST(Formats, TheExtensionOrTheOptionChoosesTheFormat) {
  ScratchDir dir;
  const std::string t = write_transfer(
      dir, "t", int_cells(), sdts_writer::ddsh_module("BI16", "FEET"));
  struct Case {
    std::vector<std::string> options;
    std::string name;
    bool tiff;
  };
  const Case cases[] = {
      {{}, "a.tif", true},
      {{}, "a.TIFF", true},
      {{}, "a.tga", false},
      {{}, "a", false},
      {{"-f", "tif"}, "a.dem", true},
      {{"--format=tga"}, "a.tif", false},
      {{"--any-name"}, "a.tif", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " " + bracketed(c.options));
    ScratchDir out;
    std::vector<std::string> args = c.options;
    args.push_back(t);
    args.push_back(out.file(c.name));
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(out.file(c.name));
    // libtiff writes in the machine's byte order.
    const std::string tiff_start = bytes.substr(0, 4);
    EXPECT_EQ(tiff_start == std::string("II*\0", 4) ||
                  tiff_start == std::string("MM\0*", 4),
              c.tiff);
    EXPECT_EQ(bytes.substr(0, 3) == std::string("\0\1\1", 3), !c.tiff);
  }
  // On standard output the same GeoTIFF as in a file.
  ScratchDir out;
  RunResult r = run_valdoren({t, out.file("a.tif")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_valdoren({"-f", "tif", t, "-"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(out.file("a.tif")));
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
