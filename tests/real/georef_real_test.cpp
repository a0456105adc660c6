// The real transfer's image placed by its reference modules: GDAL reads the
// sidecars' geotransform and coordinate system exactly as it reads the
// transfer itself through its catalogue module.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

std::string gdalinfo(const std::vector<std::string> &args) {
  const RunResult r = run_program(find_program("gdalinfo"), args, "", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

} // namespace

TEST(RealTransferGeoreference, SidecarsPlaceTheImageAsGdalPlacesTheTransfer) {
  ScratchDir dir;
  const std::string transfer = std::string(VALDOREN_DATA_DIR);
  const std::string out = dir.file("real.tga");
  const RunResult r = run_valdoren({"-v", transfer, out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\ntop-left corner:  658995 4929375\n"
                       "cell size:  30 x 30\n"
                       "coordinate system:  NAD27 / UTM zone 12N (EPSG "
                       "26712)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir.file("real.tgw")),
            "30\n0\n0\n-30\n659010\n4929360\n");
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"real.tga", "real.tgw", "real.tga.aux.xml",
                                   "real.prj"}));

  if (!outside_tool("gdalinfo"))
    return;
  const std::string mine = gdalinfo({"-json", "-proj4", out});
  const std::string theirs =
      gdalinfo({"-json", "-proj4", transfer + "/8821CATD.DDF"});
  EXPECT_EQ(text_between(mine, "\"size\":[", "]"),
            text_between(theirs, "\"size\":[", "]"));
  EXPECT_EQ(text_between(mine, "\"geoTransform\":[", "]"),
            "658995.0,30.0,0.0,4929375.0,0.0,-30.0");
  EXPECT_EQ(text_between(mine, "\"geoTransform\":[", "]"),
            text_between(theirs, "\"geoTransform\":[", "]"));
  EXPECT_EQ(text_between(mine, "\"proj4\":\"", "\""),
            "+proj=utm+zone=12+datum=NAD27+units=m+no_defs");
  EXPECT_EQ(text_between(mine, "\"proj4\":\"", "\""),
            text_between(theirs, "\"proj4\":\"", "\""));
  // The transfer's system comes unnamed; the sidecar's carries its code.
  EXPECT_NE(mine.find("ID[\\\"EPSG\\\",26712]]"), std::string::npos) << mine;
  // The corners as GDAL computes them from either.
  EXPECT_EQ(text_between(mine, "\"cornerCoordinates\":{", "}"),
            text_between(theirs, "\"cornerCoordinates\":{", "}"));
}

namespace {

// The real transfer copied whole, with one code of a reference module
// changed for another of the same length.
struct BentTransfer {
  ScratchDir dir;
  BentTransfer(const std::string &module, const std::string &from,
               const std::string &to) {
    for (const char *kind : {"CATD", "CATS", "CEL0", "DDDF", "DDOM", "DDSH",
                             "DQAA", "DQCG", "DQHL", "DQLC", "DQPA", "IDEN",
                             "IREF", "LDEF", "RSDF", "SPDM", "STAT", "XREF"}) {
      const std::string name = std::string("8821") + kind + ".DDF";
      std::string bytes =
          read_file(std::string(VALDOREN_DATA_DIR) + "/" + name);
      if (kind == module) {
        const std::size_t at = bytes.rfind(from);
        EXPECT_NE(at, std::string::npos) << from << " in " << name;
        if (at != std::string::npos)
          bytes.replace(at, from.size(), to);
      }
      dir.write(name, bytes);
    }
  }
};

struct Bend {
  const char *name;
  const char *module;
  std::string from, to;
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const Bend &c, std::ostream *os) { *os << c.name; }

class AsGdalReadsIt : public ::testing::TestWithParam<Bend> {};

// A cell reference point or datum GDAL and the raster profile agree on:
// the sidecars place the image where GDAL places the transfer.
TEST_P(AsGdalReadsIt, TheSidecarsAgreeWithTheTransfer) {
  const Bend &b = GetParam();
  BentTransfer t(b.module, b.from, b.to);
  const std::string out = t.dir.file("out.tga");
  const RunResult r = run_valdoren({t.dir.path(), out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (!outside_tool("gdalinfo"))
    return;
  const std::string mine = gdalinfo({"-json", "-proj4", out});
  const std::string theirs =
      gdalinfo({"-json", "-proj4", t.dir.file("8821CATD.DDF")});
  EXPECT_EQ(text_between(mine, "\"geoTransform\":[", "]"),
            text_between(theirs, "\"geoTransform\":[", "]"));
  EXPECT_EQ(text_between(mine, "\"proj4\":\"", "\""),
            text_between(theirs, "\"proj4\":\"", "\""));
}

const char unit = 0x1f;
const char field = 0x1e;

INSTANTIATE_TEST_SUITE_P(
    Table, AsGdalReadsIt,
    ::testing::Values(Bend{"CellCorner", "LDEF", std::string("CE") + field,
                           std::string("TL") + field},
                      Bend{"Nad83", "XREF", unit + std::string("NAS") + unit,
                           unit + std::string("NAX") + unit},
                      Bend{"Wgs72", "XREF", unit + std::string("NAS") + unit,
                           unit + std::string("WGC") + unit},
                      Bend{"Wgs84", "XREF", unit + std::string("NAS") + unit,
                           unit + std::string("WGE") + unit}),
    [](const ::testing::TestParamInfo<Bend> &info) {
      return std::string(info.param.name);
    });

} // namespace

// WGS 60 in the raster profile, WGS 84 to GDAL: a datum in doubt, so the
// image goes without sidecars rather than with either.
TEST(RealTransferGeoreference, ADatumInDoubtWritesNoSidecar) {
  BentTransfer t("XREF", std::string(1, 0x1f) + "NAS" + std::string(1, 0x1f),
                 std::string(1, 0x1f) + "WGA" + std::string(1, 0x1f));
  const std::string out = t.dir.file("out.tga");
  const RunResult r = run_valdoren({t.dir.path(), out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("horizontal datum \"WGA\" is not handled"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(file_exists(out));
  EXPECT_FALSE(file_exists(t.dir.file("out.tgw")));
  if (!outside_tool("gdalinfo"))
    return;
  EXPECT_EQ(
      text_between(gdalinfo({"-json", "-proj4", t.dir.file("8821CATD.DDF")}),
                   "\"proj4\":\"", "\""),
      "+proj=utm+zone=12+datum=WGS84+units=m+no_defs");
}
