// The gray map stage: the map for the extremes found, shown as the dialogue
// shows it, then every cell mapped and the rows put in the image's order.
#include "valdoren.h"

#include "console/console.h"
#include "raster/graymap.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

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

  const GrayMap map = gray_map_for(highest, lowest);
  colormap_slope = map.slope;
  colormap_intercept = map.intercept;

  console_.write("\nColormap slope value: " + fixed5(colormap_slope) + "\n");
  console_.write("Colormap intercept value: " + fixed5(colormap_intercept) +
                 "\n\n");
}

void valdoren::process_array(float slope, float intercept) {
  const std::int16_t rows = nrows;
  const std::size_t width = static_cast<std::size_t>(ncols > 0 ? ncols : 0);

  // Every entry is set by fill_levels.
  const std::unique_ptr<BYTE[]> levels(new BYTE[65536]);
  if (fixed_range_)
    fill_range_levels(levels.get(), range_max_, slope, intercept);
  else
    fill_levels(levels.get(), min_elevation, max_elevation, slope, intercept);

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
