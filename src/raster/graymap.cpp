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

// The lowest elevation that is not no-data.
constexpr std::int32_t first_valid = -999;

// The level a flat DEM gets: mid gray, so it stays apart from no-data.
constexpr float flat_level = 127.0f;

// The gray level of one valid elevation: the product and the sum in
// double-extended precision, then truncation toward zero. The levels stay in
// 0..254 whatever the extremes were.
valdoren::BYTE level_of(std::int16_t e, float slope, float intercept) {
  const extended v =
      static_cast<extended>(e) * extended{slope} + extended{intercept};
  const long level = !(v > 0) ? 0 : v >= 254 ? 254 : static_cast<long>(v);
  return static_cast<valdoren::BYTE>(level);
}

// The level of every 16-bit elevation, indexed by the elevation's bits.
// -1000 and below is no-data, 255 (-1000 itself too: the extremes leave it
// out, and it would map far below 0). Every valid cell lies between the
// extremes, so only those entries are mapped; the rest keep 255, which no
// cell looks up.
void fill_levels(valdoren::BYTE *levels, std::int16_t lowest,
                 std::int16_t highest, float slope, float intercept) {
  std::memset(levels, 255, 65536);
  const std::int32_t from = std::max<std::int32_t>(lowest, first_valid);
  for (std::int32_t e = from; e <= highest; ++e)
    levels[static_cast<std::uint16_t>(e)] =
        level_of(static_cast<std::int16_t>(e), slope, intercept);
}

std::string fixed5(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
  return text;
}

} // namespace

void valdoren::get_slope(std::int16_t highest, std::int16_t lowest) {
  const std::int32_t span = std::int32_t{highest} - lowest;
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
    colormap_intercept = static_cast<float>(extended{254.0f} -
                                            q * static_cast<extended>(highest));
  }

  console_.write("\nColormap slope value: " + fixed5(colormap_slope) + "\n");
  console_.write("Colormap intercept value: " + fixed5(colormap_intercept) +
                 "\n\n");
}

void valdoren::process_array(float slope, float intercept) {
  const std::int16_t rows = nrows;
  const std::size_t width = static_cast<std::size_t>(ncols > 0 ? ncols : 0);

  // Every entry is set by fill_levels.
  const std::unique_ptr<BYTE[]> levels(new BYTE[65536]);
  if (fixed_range_) {
    // Any valid cell may lie outside a range the user gave, so every valid
    // elevation gets its level: below the range 0 and above it 254 come out
    // of the map by themselves. The top of the range is held at 254, where
    // the single-precision slope and intercept can leave it just short.
    fill_levels(levels.get(), std::numeric_limits<std::int16_t>::min(),
                std::numeric_limits<std::int16_t>::max(), slope, intercept);
    for (std::int32_t e = std::max<std::int32_t>(range_max_, first_valid);
         e <= std::numeric_limits<std::int16_t>::max(); ++e)
      levels[static_cast<std::uint16_t>(e)] = 254;
  } else {
    fill_levels(levels.get(), min_elevation, max_elevation, slope, intercept);
  }

  // The map and the row order in one pass: row i of the cell module becomes
  // row nrows - 1 - i, the cells of a row keep their order. That is the net
  // effect of mirroring every row and then turning the raster half round.
  for (std::int16_t i = 0; i < rows; ++i) {
    const std::int16_t *raw = raw_array[i];
    BYTE *gray = processed_array[rows - 1 - i];
    for (std::size_t j = 0; j < width; ++j)
      gray[j] = levels[static_cast<std::uint16_t>(raw[j])];
  }

  // The scratch raster ends as a copy of the result, as after the passes.
  for (std::int16_t i = 0; i < rows; ++i)
    std::memcpy(mirror_array[i], processed_array[i], width);

  // Where the passes' running indices end: each counts down once per cell
  // from ncols - 1 (or nrows - 1), and col_counter is reset for every row.
  counter = -1;
  row_counter = -1;
  col_counter = static_cast<std::int16_t>(rows > 0 ? -1 : ncols - 1);
}
