// Heightmaps for the game engines: the filling of cells without data, the
// bilinear resampling onto the engine's size, the sizes each engine takes,
// the 16-bit levels and their row order, and the sidecar's figures.
#include "heightmap/build.h"
#include "heightmap/preset.h"
#include "io/errors.h"
#include "raster/fill_nodata.h"
#include "raster/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float N = -1; // a cell without data in the fixtures below

struct FillCase {
  const char *name;
  std::int32_t rows, cols;
  std::vector<float> grid;   // N: no data
  std::vector<float> filled; // the whole grid after filling
};

// Worked by hand: each ray's nearest valid cell at d steps weighs 1 / d^2,
// a diagonal one 1 / (2 d^2).
const FillCase fill_cases[] = {
    // Eight rays at one step around a ramp's centre: their mean is the ramp.
    {"interior hole",
     3,
     3,
     {0, 10, 20, 0, N, 20, 0, 10, 20},
     {0, 10, 20, 0, 10, 20, 0, 10, 20}},
    // A wider void: the centre's rays all reach two steps.
    {"wide hole",
     5,
     5,
     {4, 4, 4, 4, 4, 4, N, N, N, 4, 4, N, N,
      N, 8, 4, N, N, N, 8, 8, 8, 8, 8, 8},
     {}},
    // The corner of a quad's skewed edge: the wedge takes the values inside,
    // never a ramp down to the floor.
    {"edge wedge",
     3,
     3,
     {N, N, 9, N, 6, 6, 3, 3, 3},
     {6, 7.2f, 9, 4.2f, 6, 6, 3, 3, 3}},
    // Along one row only the inward ray meets anything: the nearest value.
    {"one row", 1, 4, {N, N, 5, 7}, {5, 5, 5, 7}},
    // (1, 2) and (2, 1) lie on no ray of the valid cell: a second round
    // fills them from the first round's cells.
    {"one valid cell",
     3,
     4,
     {N, N, N, N, N, N, N, N, N, N, N, 42},
     {42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42}},
};

void PrintTo(const FillCase &c, std::ostream *os) { *os << c.name; }

class Fill : public testing::TestWithParam<FillCase> {};

TEST_P(Fill, FillsEveryCellFromTheValidOnes) {
  const FillCase &c = GetParam();
  std::vector<float> values = c.grid;
  std::vector<std::uint8_t> valid;
  float low = 1e9f, high = -1e9f;
  for (float v : c.grid) {
    valid.push_back(v != N);
    if (v == N)
      continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  ASSERT_TRUE(raster::fill_nodata(values, valid, c.rows, c.cols));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (valid[i]) {
      EXPECT_EQ(values[i], c.grid[i]) << "a valid cell changed at " << i;
    }
    EXPECT_GE(values[i], low) << i;
    EXPECT_LE(values[i], high) << i;
    if (!c.filled.empty()) {
      EXPECT_NEAR(values[i], c.filled[i], 1e-4) << "cell " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, Fill, testing::ValuesIn(fill_cases),
                         [](const testing::TestParamInfo<FillCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (ch == ' ')
                               ch = '_';
                           return name;
                         });

TEST(Fill, NearerRaysWeighMore) {
  std::vector<float> values = fill_cases[1].grid;
  std::vector<std::uint8_t> valid;
  for (float v : values)
    valid.push_back(v != N);
  ASSERT_TRUE(raster::fill_nodata(values, valid, 5, 5));
  // (1, 1): W, N, NW, NE, SW meet 4 one step away, E 4 three steps, S and
  // SE 8 three steps. Straight rays weigh 1 / d^2, diagonal ones half that.
  const double near4 = 1 + 1 + 0.5 + 0.5 + 0.5, far4 = 1.0 / 9;
  const double far8 = 1.0 / 9 + 1.0 / 18;
  EXPECT_NEAR(values[6],
              (4 * (near4 + far4) + 8 * far8) / (near4 + far4 + far8), 1e-4);
  // (3, 3): E, S, NE, SW, SE meet 8 one step away, W and N 4 three steps,
  // NW 4 three steps diagonally.
  const double near8 = 1 + 1 + 0.5 + 0.5 + 0.5, far = 2.0 / 9 + 1.0 / 18;
  EXPECT_NEAR(values[18], (8 * near8 + 4 * far) / (near8 + far), 1e-4);
}

TEST(Fill, RefusesAGridWithoutAValidCell) {
  std::vector<float> values{1, 2, 3, 4};
  const std::vector<std::uint8_t> valid(4, 0);
  EXPECT_FALSE(raster::fill_nodata(values, valid, 2, 2));
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4}));
}

// v = 3 r + 2 c + 1 on a grid of rows x cols.
std::vector<float> ramp(std::int32_t rows, std::int32_t cols) {
  std::vector<float> v;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c)
      v.push_back(static_cast<float>(3 * r + 2 * c + 1));
  return v;
}

TEST(Resample, CornersLandOnTheCornerCentres) {
  const std::vector<float> grid{5, 1, 8, 2, 7, 3, 9, 4, 6, 0, 11, 13};
  const std::vector<float> out = raster::resample_bilinear(grid, 3, 4, 6, 9);
  ASSERT_EQ(out.size(), 54u);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[8], 2);
  EXPECT_EQ(out[45], 6);
  EXPECT_EQ(out[53], 13);
}

TEST(Resample, TheSameSizeGivesTheGridBack) {
  const std::vector<float> grid{5, 1, 8, 2, 7, 3, 9, 4, 6, 0, 11, 13};
  EXPECT_EQ(raster::resample_bilinear(grid, 3, 4, 3, 4), grid);
}

TEST(Resample, ALinearRampStaysLinearWhateverTheSpacing) {
  // 4 x 5 onto 7 x 17: rows at halves of a cell, columns at quarters.
  const std::vector<float> out =
      raster::resample_bilinear(ramp(4, 5), 4, 5, 7, 17);
  for (std::int32_t i = 0; i < 7; ++i)
    for (std::int32_t j = 0; j < 17; ++j)
      EXPECT_NEAR(out[static_cast<std::size_t>(i * 17 + j)],
                  3 * (i * 3.0 / 6) + 2 * (j * 4.0 / 16) + 1, 1e-5)
          << i << ", " << j;
}

TEST(Resample, OneRowIsConstantDownTheColumns) {
  const std::vector<float> out =
      raster::resample_bilinear({0, 10, 30}, 1, 3, 3, 5);
  const std::vector<float> row{0, 5, 10, 20, 30};
  for (std::size_t r = 0; r < 3; ++r)
    EXPECT_EQ(std::vector<float>(out.begin() + 5 * r, out.begin() + 5 * r + 5),
              row);
}

using heightmap::Engine;
using heightmap::Size;

struct SizeCase {
  Engine engine;
  std::int32_t columns, rows;
  std::optional<Size> size;
};

const SizeCase size_cases[] = {
    {Engine::Unity, 1, 1, Size{33, 33}},
    {Engine::Unity, 33, 33, Size{33, 33}},
    {Engine::Unity, 34, 1, Size{65, 65}},
    {Engine::Unity, 1, 34, Size{65, 65}},
    {Engine::Unity, 1100, 1400, Size{2049, 2049}},
    {Engine::Unity, 4097, 4097, Size{4097, 4097}},
    {Engine::Unity, 4098, 1, std::nullopt},
    {Engine::Unity, 1, 4098, std::nullopt},
    {Engine::Unity, 499, 32767, std::nullopt},
    {Engine::Unreal, 1, 1, Size{127, 127}},
    {Engine::Unreal, 127, 127, Size{127, 127}},
    {Engine::Unreal, 128, 127, Size{253, 127}},
    {Engine::Unreal, 127, 128, Size{127, 253}},
    {Engine::Unreal, 200, 200, Size{253, 253}},
    {Engine::Unreal, 505, 1009, Size{505, 1009}},
    {Engine::Unreal, 1009, 505, Size{1009, 505}},
    {Engine::Unreal, 506, 1009, Size{1009, 1009}},
    {Engine::Unreal, 505, 1010, Size{1009, 2017}},
    {Engine::Unreal, 1100, 1400, Size{2017, 2017}},
    {Engine::Unreal, 900, 1500, Size{1009, 2017}},
    {Engine::Unreal, 2017, 4033, Size{2017, 4033}},
    // No pair of 4033 and 8129 shares a component size.
    {Engine::Unreal, 2018, 4033, Size{4033, 4033}},
    {Engine::Unreal, 4033, 4034, Size{8129, 8129}},
    {Engine::Unreal, 8129, 8129, Size{8129, 8129}},
    {Engine::Unreal, 8130, 1, std::nullopt},
    {Engine::Unreal, 499, 32767, std::nullopt},
};

void PrintTo(const SizeCase &c, std::ostream *os) {
  *os << heightmap::engine_name(c.engine) << ' ' << c.columns << 'x' << c.rows;
}

class Sizes : public testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, TheSmallestThatHoldsTheGrid) {
  const SizeCase &c = GetParam();
  const std::optional<Size> size =
      heightmap::size_for(c.engine, c.columns, c.rows);
  ASSERT_EQ(size.has_value(), c.size.has_value());
  if (size) {
    EXPECT_EQ(size->columns, c.size->columns);
    EXPECT_EQ(size->rows, c.size->rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sizes, testing::ValuesIn(size_cases),
                         [](const testing::TestParamInfo<SizeCase> &info) {
                           return std::string(heightmap::engine_name(
                                      info.param.engine)) +
                                  "_" + std::to_string(info.param.columns) +
                                  "x" + std::to_string(info.param.rows);
                         });

TEST(Levels, RoundToTheNearestAndHoldTheEnds) {
  // Level = elevation + 10 on this scale, so the halves are exact.
  const heightmap::Scale scale{-10, 65525};
  const std::pair<double, int> cases[] = {
      {-10, 0},       {-9.51, 0},        {-9.5, 1},
      {0, 10},        {65524.49, 65534}, {65524.5, 65535},
      {65525, 65535}, {-50, 0},          {70000, 65535},
  };
  for (const auto &[elevation, level] : cases)
    EXPECT_EQ(heightmap::level_of(elevation, scale), level) << elevation;
  EXPECT_EQ(heightmap::level_of(7, {7, 7}), 0) << "a flat scale";
}

TEST(Levels, UnityTakesTheSouthRowFirstUnrealTheNorth) {
  const std::vector<float> samples{0, 1, 2, 3, 4, 5}; // 2 rows, north first
  const heightmap::Scale scale{0, 65535};
  EXPECT_EQ(heightmap::levels(Engine::Unity, samples, {3, 2}, scale),
            (std::vector<std::uint16_t>{3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(heightmap::levels(Engine::Unreal, samples, {3, 2}, scale),
            (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Sidecar, StatesTheSpanHeightAndUnrealsScale) {
  // 505 x 1009 samples over 505 x 1009 cells of 10 m: samples 10 m apart.
  EXPECT_EQ(heightmap::sidecar_json(
                {Engine::Unreal, {505, 1009}, 505, 1009, 10, 10, 100, 612}),
            "{\n  \"engine\": \"unreal\",\n  \"resolution\": [505, 1009],\n"
            "  \"width_m\": 5040,\n  \"length_m\": 10080,\n"
            "  \"min_m\": 100,\n  \"max_m\": 612,\n  \"height_m\": 512,\n"
            "  \"scale_cm\": [1000, 1000, 100]\n}\n");
  // 401 x 201 cells of 30 m onto 513: 12000 m over 512 gaps, 6000 m over
  // 512; Z scale 25.6 * 100 / 512.
  EXPECT_EQ(heightmap::sidecar_json(
                {Engine::Unreal, {513, 513}, 401, 201, 30, 30, -12.5, 13.1}),
            "{\n  \"engine\": \"unreal\",\n  \"resolution\": [513, 513],\n"
            "  \"width_m\": 12000,\n  \"length_m\": 6000,\n"
            "  \"min_m\": -12.5,\n  \"max_m\": 13.1,\n"
            "  \"height_m\": 25.6,\n"
            "  \"scale_cm\": [2343.75, 1171.875, 5]\n}\n");
  EXPECT_EQ(heightmap::sidecar_json(
                {Engine::Unity, {65, 65}, 60, 50, 30, 30, 0, 250}),
            "{\n  \"engine\": \"unity\",\n  \"resolution\": [65, 65],\n"
            "  \"width_m\": 1770,\n  \"length_m\": 1470,\n"
            "  \"min_m\": 0,\n  \"max_m\": 250,\n  \"height_m\": 250\n}\n");
}

// A transfer of 4 x 3 cells, north row first, with a void and the fill.
const std::int16_t small_transfer[] = {-32766, 100,    200, //
                                       100,    -32767, 300, //
                                       100,    200,    300, //
                                       400,    400,    400};

TEST(Build, FillsScalesAndOrdersTheRows) {
  const heightmap::Transfer transfer{small_transfer, 4, 3, 30, 30, 1};
  const heightmap::Heightmap map =
      heightmap::build(Engine::Unity, transfer, std::nullopt, "T");
  EXPECT_EQ(map.size, (Size{33, 33}));
  ASSERT_EQ(map.levels.size(), 33u * 33u);
  // Unity's first row is the south one: 400 throughout, the top level.
  for (std::size_t c = 0; c < 33; ++c)
    EXPECT_EQ(map.levels[c], 65535) << c;
  // Its last row is the north one, from the filled corner (no pit: above
  // 100, the lowest) to 200.
  EXPECT_GT(map.levels[32 * 33], 0);
  EXPECT_EQ(map.levels[32 * 33 + 32], heightmap::level_of(200, {100, 400}));
  EXPECT_NE(map.json.find("\"min_m\": 100,"), std::string::npos);
  EXPECT_NE(map.json.find("\"max_m\": 400,"), std::string::npos);
  EXPECT_NE(map.json.find("\"width_m\": 60,"), std::string::npos);
  EXPECT_NE(map.json.find("\"length_m\": 90,"), std::string::npos);
}

TEST(Build, StatesFeetInMetresAndTakesAGivenRange) {
  const heightmap::Transfer transfer{
      small_transfer, 4, 3, 10, 10, heightmap::us_survey_foot_m};
  const heightmap::Heightmap map = heightmap::build(
      Engine::Unreal, transfer, heightmap::Scale{0, 3937}, "T");
  EXPECT_EQ(map.size, (Size{127, 127}));
  EXPECT_NE(map.json.find("\"min_m\": 0,"), std::string::npos) << map.json;
  EXPECT_NE(map.json.find("\"max_m\": 1200,"), std::string::npos) << map.json;
  // Unreal's first row is the north one; its last cell 200 ft of 3937.
  EXPECT_EQ(map.levels[126], heightmap::level_of(200, {0, 3937}));
}

TEST(Build, RefusesATransferWithoutElevationsOrTooLarge) {
  const std::int16_t voids[] = {-32767, -32766, -32766, -1000};
  try {
    heightmap::build(Engine::Unity, {voids, 2, 2, 30, 30, 1}, std::nullopt,
                     "VOID/CEL0.DDF");
    ADD_FAILURE() << "an empty transfer was made a heightmap";
  } catch (const Stop &stop) {
    EXPECT_EQ(std::string(stop.what()),
              "VOID/CEL0.DDF: no cell holds an elevation to make a "
              "heightmap from");
  }
  const std::int16_t one[] = {5};
  try {
    heightmap::build(Engine::Unreal, {one, 8130, 1, 30, 30, 1}, std::nullopt,
                     "WIDE/CEL0.DDF");
    ADD_FAILURE() << "a grid larger than 8129 was made a heightmap";
  } catch (const Stop &stop) {
    EXPECT_EQ(std::string(stop.what()),
              "WIDE/CEL0.DDF: 1 x 8130 cells do not fit unreal's largest "
              "heightmap, 8129 x 8129");
  }
}

} // namespace
