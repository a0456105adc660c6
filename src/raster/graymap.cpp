// The linear map from elevation to gray level, and the row order of the
// image. The arithmetic is the x87's: quotients, products and sums carry a
// 64-bit significand and are rounded to single precision only when stored,
// which is what makes a level land one below its exact value now and then.
#include "valdoren.h"

#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the gray map needs long double with a 64-bit significand "
              "(x87 double-extended), as g++ gives on x86-64");

namespace {

typedef long double extended;

// The level a flat DEM gets: mid gray, so it stays apart from no-data.
constexpr float flat_level = 127.0f;

// The gray level of one valid elevation: the product and the sum in
// double-extended precision, then truncation toward zero. The levels stay in
// 0..254 whatever the extremes were.
valdoren::BYTE level_of(std::int16_t e, float colormap_slope,
                        float colormap_intercept) {
  const extended v = static_cast<extended>(e) * extended{colormap_slope} +
                     extended{colormap_intercept};
  const long level = !(v > 0) ? 0 : v >= 254 ? 254 : static_cast<long>(v);
  return static_cast<valdoren::BYTE>(level);
}

// Sets the levels of elevations `from` to `to`; the negative ones stand at
// the end of the table, from 65536 + `from`.
void fill(valdoren::BYTE *levels, std::int32_t from, std::int32_t to,
          int level) {
  if (from > to)
    return;
  if (from < 0) {
    const std::int32_t last = to < 0 ? to : -1;
    std::memset(levels + 65536 + from, level,
                static_cast<std::size_t>(last - from + 1));
    from = 0;
  }
  if (to >= from)
    std::memset(levels + from, level, static_cast<std::size_t>(to - from + 1));
}

// The level of every 16-bit elevation, indexed by the elevation's bits.
// Below -1000 is no-data, 255; so is -1000 itself, which the extremes leave
// out and which would otherwise map far below 0. The valid elevations are
// mapped one by one between the extremes, where the cells are, and on from
// there only until a level reaches 0 or 254: the map is monotone (each
// rounding step keeps order), so every elevation beyond has that level too.
void fill_levels(valdoren::BYTE *levels, std::int16_t min_elevation,
                 std::int16_t max_elevation, float colormap_slope,
                 float colormap_intercept) {
  constexpr std::int32_t first_valid = -999, last_valid = 32767;
  auto at = [levels](std::int32_t e) -> valdoren::BYTE & {
    return levels[static_cast<std::uint16_t>(e)];
  };
  fill(levels, -32768, first_valid - 1, 255);

  auto clamp = [](std::int32_t e) {
    return e < first_valid ? first_valid : e > last_valid ? last_valid : e;
  };
  const std::int32_t low = clamp(min_elevation);
  const std::int32_t high = std::max(low, clamp(max_elevation));
  for (std::int32_t e = low; e <= high; ++e)
    at(e) = level_of(static_cast<std::int16_t>(e), colormap_slope,
                     colormap_intercept);

  // Which level each direction ends in, once reached; none (256) when the
  // map is not a finite line.
  const bool finite =
      std::isfinite(colormap_slope) && std::isfinite(colormap_intercept);
  const int rising = colormap_slope > 0 ? 254 : colormap_slope < 0 ? 0 : -1;
  const int upward = !finite ? 256 : rising >= 0 ? rising : at(low);
  const int downward = !finite ? 256 : rising >= 0 ? 254 - rising : at(low);
  std::int32_t e = high + 1;
  for (; e <= last_valid && at(e - 1) != upward; ++e)
    at(e) = level_of(static_cast<std::int16_t>(e), colormap_slope,
                     colormap_intercept);
  fill(levels, e, last_valid, upward);
  e = low - 1;
  for (; e >= first_valid && at(e + 1) != downward; --e)
    at(e) = level_of(static_cast<std::int16_t>(e), colormap_slope,
                     colormap_intercept);
  fill(levels, first_valid, e, downward);
}

std::string fixed5(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
  return text;
}

} // namespace

void valdoren::get_slope(std::int16_t max_elevation,
                         std::int16_t min_elevation) {
  const std::int32_t span = std::int32_t{max_elevation} - min_elevation;
  elevrange = static_cast<std::int16_t>(static_cast<std::uint16_t>(span));
  console_.write("elevrange is:  " + std::to_string(elevrange) + "\n");

  if (span == 0) {
    colormap_slope = 0.0f;
    colormap_intercept = flat_level;
  } else {
    // A span past 32767 wraps in elevrange; the map keeps the true one so it
    // stays monotone.
    const extended divisor = span > 32767 ? span : elevrange;
    const extended q = extended{254.0f} / divisor;
    colormap_slope = static_cast<float>(q);
    colormap_intercept = static_cast<float>(
        extended{254.0f} - q * static_cast<extended>(max_elevation));
  }

  console_.write("\nColormap slope value: " + fixed5(colormap_slope) + "\n");
  console_.write("Colormap intercept value: " + fixed5(colormap_intercept) +
                 "\n\n");
}

void valdoren::process_array(float colormap_slope, float colormap_intercept) {
  const std::int16_t rows = nrows;
  const std::int16_t cols = ncols;
  const std::size_t width = static_cast<std::size_t>(cols > 0 ? cols : 0);

  // The map and the row order in one pass: row i of the cell module becomes
  // row nrows - 1 - i, the cells of a row keep their order. That is the net
  // effect of mirroring every row and then turning the raster half round.
  // (g++ 12 unrolls the inner loop in this form, not written out in place:
  // two fifths fewer instructions for the map.)
  auto map_rows = [&](auto level) {
    for (std::int16_t i = 0; i < rows; ++i) {
      const std::int16_t *raw = raw_array[i];
      BYTE *gray = processed_array[rows - 1 - i];
#pragma GCC unroll 4
      for (std::size_t j = 0; j < width; ++j)
        gray[j] = level(raw[j]);
    }
  };

  // Every entry is set below.
  const std::unique_ptr<BYTE[]> table(new BYTE[65536]);
  fill_levels(table.get(), min_elevation, max_elevation, colormap_slope,
              colormap_intercept);
  const BYTE *levels = table.get();
  map_rows([levels](std::int16_t e) {
    return levels[static_cast<std::uint16_t>(e)];
  });

  // The scratch raster ends as a copy of the result, as after the passes.
  for (std::int16_t i = 0; i < rows; ++i)
    std::memcpy(mirror_array[i], processed_array[i], width);

  // Where the passes' running indices end: each counts down once per cell
  // from ncols - 1 (or nrows - 1), and col_counter is reset for every row.
  counter = -1;
  row_counter = -1;
  col_counter = static_cast<std::int16_t>(rows > 0 ? -1 : cols - 1);
}
