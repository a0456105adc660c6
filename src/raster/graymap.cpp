// The linear map from elevation to gray level. The arithmetic is the x87's:
// quotients, products and sums carry a 64-bit significand and are rounded to
// single precision only when stored, which is what makes a level land one below
// its exact value now and then. Extended does that arithmetic on integers, the
// same on every machine.
#include "raster/graymap.h"

#include "raster/extended.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::int32_t first_valid = lowest_valid_elevation;

// The level a flat DEM gets: mid gray, so it stays apart from no-data.
constexpr float flat_level = 127.0f;

// 254 and 0 as the map compares with them.
const Extended top_level = Extended::from_int(254);
const Extended zero{};

// The gray level of one valid elevation: the product and the sum in
// double-extended precision, then truncation toward zero. The levels stay in
// 0..254 whatever the extremes were.
std::uint8_t level_of(std::int16_t e, const Extended &slope,
                      const Extended &intercept) {
  const Extended v = Extended::from_int(e) * slope + intercept;
  const std::int64_t level = !(v > zero)      ? 0
                             : v >= top_level ? 254
                                              : v.truncated();
  return static_cast<std::uint8_t>(level);
}

} // namespace

GrayMap gray_map_for(std::int16_t highest, std::int16_t lowest) {
  const std::int32_t span = std::int32_t{highest} - lowest;
  if (span == 0)
    return {0.0f, flat_level};
  // A span past 32767 wraps in the 16-bit range shown; the map keeps the
  // true one so it stays monotone.
  const std::int32_t divisor =
      span > 32767
          ? span
          : static_cast<std::int16_t>(static_cast<std::uint16_t>(span));
  const Extended q = top_level / Extended::from_int(divisor);
  return {q.to_float(),
          (top_level - q * Extended::from_int(highest)).to_float()};
}

// Every valid cell lies between the extremes, so only those entries are
// mapped; the rest keep 255, which no cell looks up. -1000 and below is
// no-data, 255 (-1000 itself too: the extremes leave it out, and it would
// map far below 0).
void fill_levels(std::uint8_t *levels, std::int16_t lowest,
                 std::int16_t highest, float slope, float intercept) {
  std::memset(levels, 255, 65536);
  const Extended m = Extended::from_float(slope);
  const Extended c = Extended::from_float(intercept);
  const std::int32_t from = std::max<std::int32_t>(lowest, first_valid);
  for (std::int32_t e = from; e <= highest; ++e)
    levels[static_cast<std::uint16_t>(e)] =
        level_of(static_cast<std::int16_t>(e), m, c);
}

void fill_range_levels(std::uint8_t *levels, std::int16_t range_max,
                       float slope, float intercept) {
  // Below the range 0 comes out of the map by itself; from the top of the
  // range up the level is 254 whatever the map gives, so the map is worked
  // out only below it.
  const std::int32_t top = std::max<std::int32_t>(range_max, first_valid);
  fill_levels(levels, first_valid, static_cast<std::int16_t>(top - 1), slope,
              intercept);
  for (std::int32_t e = top; e <= std::numeric_limits<std::int16_t>::max(); ++e)
    levels[static_cast<std::uint16_t>(e)] = 254;
}
