// The real transfer's heights as a GeoTIFF, read back by GDAL and compared
// cell for cell with GDAL's own reading of the transfer: from its folder,
// from a .tar.gz of it, and from a 32-bit float transfer made of its cells.
#include "harness.h"
#include "pack.h"
#include "raster/picture.h"
#include "sdts/cell_grid.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char *const kinds[] = {"CATD", "CATS", "CEL0", "DDDF", "DDOM", "DDSH",
                             "DQAA", "DQCG", "DQHL", "DQLC", "DQPA", "IDEN",
                             "IREF", "LDEF", "RSDF", "SPDM", "STAT", "XREF"};

std::string real(const std::string &kind) {
  return std::string(VALDOREN_DATA_DIR) + "/8821" + kind + ".DDF";
}

// GDAL's Python reading of both, through tests/support/gdal_compare.py.
void expect_same_as_gdal(const std::string &tif, const std::string &catd) {
  if (!outside_tool("gdalinfo"))
    return;
  const RunResult r = run_program(
      "/usr/bin/python3",
      {std::string(VALDOREN_SOURCE_DIR) + "/tests/support/gdal_compare.py", tif,
       catd},
      "", 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "same\n") << r.err;
}

std::string gdalinfo(const std::string &file) {
  const RunResult r =
      run_program(find_program("gdalinfo"), {"-nomd", file}, "", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The real transfer with its cells as 32-bit floats: each valid cell a
// quarter above its whole value in one row of two, a quarter below in the
// other, so that every cell rounds back to the real one.
struct FloatTransfer {
  ScratchDir dir;
  FloatTransfer() {
    std::ifstream ldef(real("LDEF"), std::ios::binary);
    const sdts::LayerCounts counts = sdts::read_layer_counts(ldef, "LDEF");
    std::ifstream cel0(real("CEL0"), std::ios::binary);
    sdts::CellSchema schema;
    const HeightGrid grid =
        sdts::read_cell_grid(cel0, "CEL0", counts, schema, {});
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(grid.rows));
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t j = 0; j < static_cast<std::size_t>(grid.columns); ++j) {
        const std::size_t k = i * static_cast<std::size_t>(grid.columns) + j;
        rows[i].push_back(grid.valid[k]
                              ? grid.values[k] + (i % 2 ? 0.25f : -0.25f)
                              : grid.values[k]);
      }
    for (const char *kind : kinds) {
      const std::string name = std::string("8821") + kind + ".DDF";
      if (std::string(kind) == "CEL0")
        dir.write(name, sdts_writer::cel0_float_module(
                            rows, sdts_writer::Layout::RThenBare,
                            sdts_writer::length_digits_10m));
      else if (std::string(kind) == "DDSH")
        dir.write(name, sdts_writer::ddsh_module("BFP32", "METERS"));
      else
        dir.write(name, read_file(real(kind)));
    }
  }
};

} // namespace

TEST(RealTransferHeights, GeoTiffsReadAsGdalReadsTheTransfer) {
  ScratchDir dir;
  const std::string transfer = std::string(VALDOREN_DATA_DIR);
  const std::string tif = dir.file("real.tif");
  RunResult r = run_valdoren({"-v", transfer, tif}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("format:  tif (GeoTIFF of Int16 cells, DEFLATE)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("NoData value:  -32766 (void and fill cells)\n"),
            std::string::npos)
      << r.out;
  // The GeoTIFF places itself: no sidecars beside it.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"real.tif"});
  expect_same_as_gdal(tif, real("CATD"));

  // The quad's title and dates and the unit as GDAL reads them.
  if (outside_tool("gdalinfo")) {
    const RunResult info = run_program(find_program("gdalinfo"), {tif}, "", 30);
    for (const char *line :
         {"  TITLE=OREGON BASIN, WY-24000\n", "  MAP_DATE=1997\n",
          "  DATASET_CREATION_DATE=2001820\n", "  VERTICAL_UNIT=metre\n",
          "  COMPRESSION=DEFLATE\n", "  PREDICTOR=2\n",
          "  NoData Value=-32766\n", "  Unit Type: m\n"})
      EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }

  // From a .tar.gz of the transfer, and with --format under another name.
  std::vector<pack::Member> members;
  for (const char *kind : kinds)
    members.push_back(
        pack::file(std::string("8821/8821") + kind + ".DDF", real(kind)));
  pack::write(dir.file("8821.tar.gz"), pack::Kind::TarGz, members);
  const std::string packed = dir.file("packed.dem");
  r = run_valdoren({"--format=TIF", dir.file("8821.tar.gz"), packed}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(packed), read_file(tif));
}

TEST(RealTransferHeights, AFloatTransferIsAFloatGeoTiffAndTheSamePicture) {
  FloatTransfer t;
  ScratchDir out;
  const std::string tif = out.file("float.TIFF");
  RunResult r = run_valdoren({"-v", t.dir.path(), tif}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("format:  tif (GeoTIFF of Float32 cells, DEFLATE)\n"),
            std::string::npos)
      << r.out;
  expect_same_as_gdal(tif, t.dir.file("8821CATD.DDF"));
  if (outside_tool("gdalinfo")) {
    const std::string info = gdalinfo(tif);
    EXPECT_NE(info.find("Type=Float32"), std::string::npos) << info;
  }

  // The picture: the cells rounded to whole metres, which are the real
  // transfer's, so the same TGA byte for byte.
  r = run_valdoren({"--no-georef", t.dir.path(), out.file("float.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_valdoren({"--no-georef", VALDOREN_DATA_DIR, out.file("real.tga")},
                   "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out.file("float.tga")), read_file(out.file("real.tga")));
}

// The levels an 8-bit PNG of the picture takes are the TGA's pixels, its
// rows from the north: with the transfer's own extremes and with a range.
TEST(RealTransferHeights, ThePicturesLevelsAreTheTgasPixels) {
  std::ifstream ldef(real("LDEF"), std::ios::binary);
  const sdts::LayerCounts counts = sdts::read_layer_counts(ldef, "LDEF");
  std::ifstream cel0(real("CEL0"), std::ios::binary);
  const HeightGrid grid =
      sdts::read_cell_grid(cel0, "CEL0", counts, sdts::CellSchema{}, {});
  const auto columns = static_cast<std::size_t>(grid.columns);
  const auto rows = static_cast<std::size_t>(grid.rows);
  for (const bool ranged : {false, true}) {
    SCOPED_TRACE(ranged ? "--range 1600 1700" : "own extremes");
    ScratchDir dir;
    std::vector<std::string> args = {"--no-georef", VALDOREN_DATA_DIR,
                                     dir.file("o.tga")};
    if (ranged)
      args.insert(args.begin(), {"--range", "1600", "1700"});
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tga = read_file(dir.file("o.tga"));
    ASSERT_EQ(tga.size(), 18 + 768 + rows * columns);
    const std::vector<std::uint8_t> levels =
        picture_levels(grid, ranged, 1600, 1700);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < columns; ++j)
        differ += static_cast<std::uint8_t>(
                      tga[18 + 768 + (rows - 1 - i) * columns + j]) !=
                  levels[i * columns + j];
    EXPECT_EQ(differ, 0u);
  }
}

// The 16-bit PNG, the raw heightmap and the 8-bit PNG picture, read back
// by GDAL, Pillow and numpy (tests/support/heightmap_compare.py) against
// GDAL's reading of the transfer and the TGA: from the folder, its .tar.gz
// and the float transfer made of its cells.
TEST(RealTransferHeights, HeightmapsReadAsGdalReadsTheTransfer) {
  ScratchDir dir;
  std::vector<pack::Member> members;
  for (const char *kind : kinds)
    members.push_back(
        pack::file(std::string("8821/8821") + kind + ".DDF", real(kind)));
  pack::write(dir.file("8821.tar.gz"), pack::Kind::TarGz, members);
  FloatTransfer floats;
  struct Case {
    const char *name;
    std::string transfer, catd;
  };
  const Case cases[] = {
      {"folder", VALDOREN_DATA_DIR, real("CATD")},
      {"tar.gz", dir.file("8821.tar.gz"), real("CATD")},
      {"float", floats.dir.path(), floats.dir.file("8821CATD.DDF")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir out;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{c.transfer, out.file("h.png")},
          std::vector<std::string>{c.transfer, out.file("h.r16")},
          std::vector<std::string>{"-f", "png8", c.transfer, out.file("p.png")},
          std::vector<std::string>{c.transfer, out.file("p.tga")}}) {
      const RunResult r = run_valdoren(args, "");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    // The raw file holds the cells and nothing else.
    EXPECT_EQ(read_file(out.file("h.r16")).size(), 471u * 343u * 2u);
    // An archive's conversions are the folder's, sidecars and all.
    if (std::string(c.name) == "tar.gz") {
      ScratchDir again;
      for (const char *image : {"h.png", "h.r16"})
        ASSERT_EQ(
            run_valdoren({VALDOREN_DATA_DIR, again.file(image)}, "").status, 0);
      for (const char *name : {"h.png", "h.r16", "h.pgw", "h.r16w",
                               "h.png.aux.xml", "h.r16.aux.xml", "h.prj"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(out.file(name)), read_file(again.file(name)));
      }
    }
    if (!outside_tool("gdalinfo"))
      continue;
    const RunResult r =
        run_program("/usr/bin/python3",
                    {std::string(VALDOREN_SOURCE_DIR) +
                         "/tests/support/heightmap_compare.py",
                     out.file("h.png"), out.file("h.r16"), out.file("p.png"),
                     out.file("p.tga"), c.catd},
                    "", 120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "same\n") << r.err;
  }
}
