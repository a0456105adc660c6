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
