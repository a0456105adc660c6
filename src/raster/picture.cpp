/*
 * Turns a grid of heights into 8-bit gray levels in three steps: a scan for the extremes, a table
 * with a level for each 16-bit value, and a lookup for each cell. The scan and the lookup both go
 * through picture_cell, so they see the same rounded values.
 */
#include "raster/picture.h"

#include "raster/graymap.h"

#include <cmath>
#include <memory>

namespace {
// Cells at or below this count for no extreme.
constexpr std::int16_t lowest_invalid = -1000;
} // namespace

std::int16_t picture_cell(const HeightGrid &grid, std::size_t k) {
  if (!grid.valid[k])
    return -32767;
  const double e = grid.values[k];
  // Held to the limits before rounding, so that lround's result fits the 16-bit cast.
  if (e >= 32767)
    return 32767;
  if (e <= -32767)
    return -32767;
  return static_cast<std::int16_t>(std::lround(e));
}

std::vector<std::uint8_t> picture_levels(const HeightGrid &grid,
                                         bool fixed_range,
                                         std::int16_t range_min,
                                         std::int16_t range_max) {
  const std::size_t n = grid.cells();
  // The converter's starting extremes, which its cells may never pass.
  std::int16_t lowest = 9000, highest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int16_t c = picture_cell(grid, k);
    if (c <= lowest_invalid)
      continue;
    lowest = c < lowest ? c : lowest;
    highest = c > highest ? c : highest;
  }
  // Without a fixed range and without a valid cell, the extremes stay 9000 and 0, fill_levels maps
  // no entry, and every pixel comes out 0.
  const GrayMap map = fixed_range ? gray_map_for(range_max, range_min)
                                  : gray_map_for(highest, lowest);
  const std::unique_ptr<std::uint8_t[]> levels(new std::uint8_t[65536]);
  if (fixed_range)
    fill_range_levels(levels.get(), range_max, map.slope, map.intercept);
  else
    fill_levels(levels.get(), lowest, highest, map.slope, map.intercept);
  std::vector<std::uint8_t> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t level =
        levels[static_cast<std::uint16_t>(picture_cell(grid, k))];
    out[k] = level == 255 ? 0 : level;
  }
  return out;
}
