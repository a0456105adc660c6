// The linear map from elevation to gray level, and the row order of the
// image. The arithmetic is the x87's: quotients, products and sums carry a
// 64-bit significand and are rounded to single precision only when stored,
// which is what makes a level land one below its exact value now and then.
#include "valdoren.h"

#include "console/console.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the gray map needs long double with a 64-bit significand "
              "(x87 double-extended), as g++ gives on x86-64");

namespace {

typedef long double extended;

// The level a flat DEM gets: mid gray, so it stays apart from no-data.
constexpr float flat_level = 127.0f;

// Writes a row's cells into `to` last column first; returns where the
// running column index ends (-1 for a row of one cell or more).
std::int16_t reverse_row(valdoren::BYTE *to, const valdoren::BYTE *from,
                         std::int16_t columns) {
  std::int16_t column = static_cast<std::int16_t>(columns - 1);
  for (std::int16_t j = 0; j < columns; ++j) {
    to[column] = from[j];
    column = static_cast<std::int16_t>(column - 1);
  }
  return column;
}

void copy_back(valdoren::BYTE **to, valdoren::BYTE *const *from,
               std::int16_t rows, std::int16_t columns) {
  for (std::int16_t i = 0; i < rows; ++i)
    std::memcpy(to[i], from[i],
                static_cast<std::size_t>(columns > 0 ? columns : 0));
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
  // Pass 1: map. Below -1000 is no-data; so is -1000 itself, which the
  // extremes leave out and which would otherwise map far below 0.
  for (std::int16_t i = 0; i < rows; ++i) {
    const std::int16_t *raw = raw_array[i];
    BYTE *gray = processed_array[i];
    for (std::int16_t j = 0; j < cols; ++j) {
      const std::int16_t e = raw[j];
      if (e <= -1000) {
        gray[j] = 255;
        continue;
      }
      const extended v = static_cast<extended>(e) * extended{colormap_slope} +
                         extended{colormap_intercept};
      // The levels stay in 0..254 whatever the extremes were.
      const long level = v <= 0 ? 0 : v >= 254 ? 254 : static_cast<long>(v);
      gray[j] = static_cast<BYTE>(level);
    }
  }

  // Passes 2 and 3: mirror each row into the scratch raster and back. The
  // counters run in locals (a BYTE store may alias any member) and are left
  // in the members where they end.
  std::int16_t column = -1;
  for (std::int16_t i = 0; i < rows; ++i)
    column = reverse_row(mirror_array[i], processed_array[i], cols);
  counter = column;
  copy_back(processed_array, mirror_array, rows, cols);

  // Passes 4 and 5: the half turn, which undoes the mirror and leaves the
  // rows in reverse order: the first record becomes the top of the image.
  std::int16_t row = static_cast<std::int16_t>(rows - 1);
  column = static_cast<std::int16_t>(cols - 1);
  for (std::int16_t i = 0; i < rows; ++i) {
    column = reverse_row(mirror_array[row], processed_array[i], cols);
    row = static_cast<std::int16_t>(row - 1);
  }
  row_counter = row;
  col_counter = column;
  copy_back(processed_array, mirror_array, rows, cols);
}
