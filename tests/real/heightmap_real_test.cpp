// The real transfer as each engine's heightmap: its size and bytes, the
// sidecar's figures, and the samples against GDAL's route (gdal_fillnodata,
// then a bilinear resampling) of its CATD module, through
// tests/support/engine_compare.py.
#include "harness.h"
#include "heightmap_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

std::string real(const std::string &kind) {
  return std::string(VALDOREN_DATA_DIR) + "/8821" + kind + ".DDF";
}

} // namespace

// 471 rows of 343 cells of 30 m, elevations 1520 to 1826 m (its DDOM's
// and GDAL's statistics agree).
TEST(RealHeightmap, EachEngineAgainstGdalsRoute) {
  struct Case {
    std::string engine, name;
    int side;
    std::string json;
  };
  const Case cases[] = {
      {"unity", "h.r16", 513,
       "{\n  \"engine\": \"unity\",\n  \"resolution\": [513, 513],\n"
       "  \"width_m\": 10260,\n  \"length_m\": 14100,\n  \"min_m\": 1520,\n"
       "  \"max_m\": 1826,\n  \"height_m\": 306\n}\n"},
      {"unreal", "h.png", 505,
       "{\n  \"engine\": \"unreal\",\n  \"resolution\": [505, 505],\n"
       "  \"width_m\": 10260,\n  \"length_m\": 14100,\n  \"min_m\": 1520,\n"
       "  \"max_m\": 1826,\n  \"height_m\": 306,\n"
       "  \"scale_cm\": [2035.7142857142858, 2797.6190476190477, "
       "59.765625]\n}\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.engine);
    ScratchDir out;
    const std::string image = out.file(c.name);
    const RunResult r = run_valdoren(
        {"--heightmap=" + c.engine, std::string(VALDOREN_DATA_DIR), image}, "",
        60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(image + ".json");
    EXPECT_EQ(json, c.json);
    // The figures as the engines want them: the span of the samples, and
    // Unreal's scale from it.
    EXPECT_DOUBLE_EQ(json_figure(json, "width_m"), 342 * 30.0);
    EXPECT_DOUBLE_EQ(json_figure(json, "length_m"), 470 * 30.0);
    if (c.engine == "unreal") {
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 0), 342 * 3000.0 / 504);
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 1), 470 * 3000.0 / 504);
      EXPECT_DOUBLE_EQ(json_figure(json, "scale_cm", 2), 306 * 100.0 / 512);
    }
    const std::string bytes = read_file(image);
    if (c.engine == "unity")
      EXPECT_EQ(bytes.size(), 2u * 513 * 513);
    else
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");

    if (!outside_tool("gdalinfo"))
      continue;
    const RunResult g = run_program(
        "/usr/bin/python3",
        {std::string(VALDOREN_SOURCE_DIR) + "/tests/support/engine_compare.py",
         image, c.engine, real("CATD"), "1520", "1826"},
        "", 120);
    EXPECT_EQ(g.status, 0) << g.out << g.err;
    std::cout << g.out;
  }
}
