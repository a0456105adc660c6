// Heights as 16-bit heightmap values: where the line puts each height, its
// rounding at the ends and on halves, no data, and the scale and offset
// that give the heights back.
#include "raster/height_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Values = std::vector<std::uint16_t>;

raster::ScaledHeights of_row(const std::vector<std::int16_t> &cells) {
  const std::vector<std::uint8_t> valid = raster::valid_cells(
      1, static_cast<std::int32_t>(cells.size()), cells.data());
  return raster::scale_heights(1, static_cast<std::int32_t>(cells.size()),
                               cells.data(), valid.data());
}

} // namespace

// A row of whole heights: low and high (first two) and the values between.
// With a span of 4 the line's steps are 16383.5 apart, so every odd height
// lands on a half, rounded up; with 3 they are 21844.67, away from a half.
TEST(HeightScale, RoundsToNearestHalvesUp) {
  struct Case {
    const char *name;
    std::vector<std::int16_t> cells;
    Values values;
  } cases[] = {
      {"span 4, halves", {0, 4, 1, 2, 3}, {1, 65535, 16385, 32768, 49152}},
      {"span 3", {0, 3, 1, 2}, {1, 65535, 21846, 43690}},
      {"span 2, the middle", {1000, 1002, 1001}, {1, 65535, 32768}},
      {"the widest 16-bit span",
       {-32768, 32767, 0, -32765, 32766},
       {1, 65535, 32768, 4, 65534}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const raster::ScaledHeights s = of_row(k.cells);
    EXPECT_EQ(s.values, k.values);
    EXPECT_EQ(s.valid, k.cells.size());
    EXPECT_EQ(s.low, k.cells[0]);
    EXPECT_EQ(s.high, k.cells[1]);
  }
}

// Single-precision heights whose place on the line is a hair either side
// of a half: the nearest value, not the one an error of single precision
// would give.
TEST(HeightScale, FloatHeightsNearAHalf) {
  // With low 0 and high 65534 a height's place is the height itself.
  const float below = std::nextafter(2.5f, 0.0f);
  const float above = std::nextafter(2.5f, 3.0f);
  const std::vector<float> h = {0.0f, 65534.0f, 2.5f, below, above, 65533.5f};
  const raster::ScaledHeights s = raster::scale_heights(
      1, static_cast<std::int32_t>(h.size()), h.data(), nullptr);
  EXPECT_EQ(s.values, (Values{1, 65535, 4, 3, 4, 65535}));
  EXPECT_DOUBLE_EQ(s.scale, 1.0);
  EXPECT_DOUBLE_EQ(s.offset, -1.0);
}

// Every value read back through the scale and offset is its height to
// within half a step, and the ends exactly so; elevations above 32767 m
// apart, too wide for 16 bits signed, keep the line monotone.
TEST(HeightScale, ScaleAndOffsetGiveTheHeightsBack) {
  struct Case {
    const char *name;
    std::vector<double> heights;
  } cases[] = {
      {"real quad's ends", {1318, 1619, 1400, 1500.25, 1318.5}},
      {"decimal metres", {-12.345, 0.001, 8848.86, 4000.5}},
      {"wider than 16 bits signed", {-32767.0, 32767.0, 0, 1, -1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const raster::ScaledHeights s =
        raster::scale_heights(1, static_cast<std::int32_t>(k.heights.size()),
                              k.heights.data(), nullptr);
    const double step = s.scale;
    for (std::size_t i = 0; i < k.heights.size(); ++i) {
      const double back = s.values[i] * s.scale + s.offset;
      EXPECT_NEAR(back, k.heights[i], step / 2 + 1e-9) << "cell " << i;
    }
    EXPECT_NEAR(1 * s.scale + s.offset, s.low, 1e-9 * std::abs(s.low) + 1e-12);
    EXPECT_NEAR(65535 * s.scale + s.offset, s.high,
                1e-9 * std::abs(s.high) + 1e-12);
  }
}

// No data is 0 and takes no part in the extremes: void and fill by value,
// a mask, and heights that have no place on a line.
TEST(HeightScale, NoDataIsZeroAndLeftOutOfTheExtremes) {
  {
    SCOPED_TRACE("void and fill");
    const raster::ScaledHeights s =
        of_row({-32767, 20, -32766, -32765, -32768});
    // -32765 is 3 * 65534 / 32788 = 5.996 up from -32768.
    EXPECT_EQ(s.values, (Values{0, 65535, 0, 7, 1}));
    EXPECT_EQ(s.low, -32768);
    EXPECT_EQ(s.high, 20);
    EXPECT_EQ(s.valid, 3u);
  }
  {
    SCOPED_TRACE("a mask and non-finite heights");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> h = {5, -1000, 7, nan, inf, -inf, 6};
    const std::vector<std::uint8_t> valid = {1, 0, 1, 1, 1, 1, 1};
    const raster::ScaledHeights s = raster::scale_heights(
        1, static_cast<std::int32_t>(h.size()), h.data(), valid.data());
    EXPECT_EQ(s.values, (Values{1, 0, 65535, 0, 0, 0, 32768}));
    EXPECT_EQ(s.low, 5);
    EXPECT_EQ(s.high, 7);
    EXPECT_EQ(s.valid, 3u);
  }
}

// One height only: value 1, read back as that height. No height at all:
// every value 0.
TEST(HeightScale, OneHeightAndNone) {
  const raster::ScaledHeights flat = of_row({-32767, 1234, 1234, -32766});
  EXPECT_EQ(flat.values, (Values{0, 1, 1, 0}));
  EXPECT_EQ(flat.scale, 1);
  EXPECT_EQ(flat.offset, 1233);
  EXPECT_EQ(flat.valid, 2u);

  const raster::ScaledHeights none = of_row({-32767, -32766});
  EXPECT_EQ(none.values, (Values{0, 0}));
  EXPECT_EQ(none.valid, 0u);
  EXPECT_EQ(none.scale, 1);
  EXPECT_EQ(none.offset, 0);

  const raster::ScaledHeights empty =
      raster::scale_heights(0, 5, static_cast<const float *>(nullptr), nullptr);
  EXPECT_TRUE(empty.values.empty());
}

// A range of the user's: its ends are 1 and 65535 whatever the cells hold,
// heights beyond it are held at the ends, no data stays 0; a range that is
// empty or upside down is refused.
TEST(HeightScale, GivenRange) {
  const std::vector<std::int16_t> cells = {1400, 1300,   2200, 2500,
                                           1800, -32767, 1401};
  const std::vector<std::uint8_t> valid = raster::valid_cells(
      1, static_cast<std::int32_t>(cells.size()), cells.data());
  const raster::ScaledHeights s =
      raster::scale_heights(1, static_cast<std::int32_t>(cells.size()),
                            cells.data(), valid.data(), 1400, 2200);
  // 1800 is the middle: 1 + 32767; 1401 is 65534 / 800 = 81.9175 up.
  EXPECT_EQ(s.values, (Values{1, 1, 65535, 65535, 32768, 0, 83}));
  EXPECT_EQ(s.low, 1400);
  EXPECT_EQ(s.high, 2200);
  EXPECT_DOUBLE_EQ(s.scale, 800.0 / 65534);
  EXPECT_DOUBLE_EQ(s.offset, 1400 - 800.0 / 65534);

  for (const auto &range : {std::pair<double, double>{5, 5},
                            {6, 5},
                            {std::nan(""), 5},
                            {0, std::numeric_limits<double>::infinity()}}) {
    SCOPED_TRACE(std::to_string(range.first) + " to " +
                 std::to_string(range.second));
    EXPECT_THROW(raster::scale_heights(1, 1, cells.data(), nullptr, range.first,
                                       range.second),
                 std::invalid_argument);
  }
}
