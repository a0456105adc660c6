// The gray map stage: the map for the extremes found, shown as the dialogue
// shows it, then every cell mapped and the rows put in the image's order.
#include "valdoren.h"

#include "console/console.h"
#include "raster/graymap.h"

#include <cstdint>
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

// The cells a word of levels holds.
constexpr std::size_t word_cells = sizeof(std::uint64_t);

// The levels of the eight cells from `raw`, laid out in a word so that
// storing it puts them in the cells' order, whatever the machine's order.
// Spelt out cell by cell: a loop here is left rolled at -O2, with a shift
// by a register for every cell.
inline std::uint64_t levels_word(const valdoren::BYTE *levels,
                                 const std::int16_t *raw) {
  auto level = [&](std::size_t k) -> std::uint64_t {
    return levels[static_cast<std::uint16_t>(raw[k])];
  };
  if (machine_low_byte_first())
    return level(0) | level(1) << 8 | level(2) << 16 | level(3) << 24 |
           level(4) << 32 | level(5) << 40 | level(6) << 48 | level(7) << 56;
  return level(7) | level(6) << 8 | level(5) << 16 | level(4) << 24 |
         level(3) << 32 | level(2) << 40 | level(1) << 48 | level(0) << 56;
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

  // The map, the row order and the copy in one pass: row i of the cell
  // module becomes row nrows - 1 - i of both rasters, the cells of a row
  // keep their order. That is the net effect of mirroring every row, turning
  // the raster half round and copying it to the scratch raster.
  for (std::int16_t i = 0; i < rows; ++i) {
    const std::int16_t *raw = raw_array[i];
    BYTE *gray = processed_array[rows - 1 - i];
    BYTE *scratch = mirror_array[rows - 1 - i];
    std::size_t j = 0;
    // Sixteen cells at a time, their levels gathered into two words, each
    // stored once in each raster. Against a byte stored a cell and a copy
    // after, this pass and the copy went from 12% to 9% of the samples of a
    // 600-transfer catalogue at -j 1, and the run's CPU time down by 4-5%.
    for (; j + 2 * word_cells <= width; j += 2 * word_cells) {
      const std::uint64_t first = levels_word(levels.get(), raw + j);
      const std::uint64_t second =
          levels_word(levels.get(), raw + j + word_cells);
      std::memcpy(gray + j, &first, word_cells);
      std::memcpy(gray + j + word_cells, &second, word_cells);
      std::memcpy(scratch + j, &first, word_cells);
      std::memcpy(scratch + j + word_cells, &second, word_cells);
    }
    for (; j < width; ++j)
      scratch[j] = gray[j] = levels[static_cast<std::uint16_t>(raw[j])];
  }

  // Where the passes' running indices end: each counts down once per cell
  // from ncols - 1 (or nrows - 1), and col_counter is reset for every row.
  counter = -1;
  row_counter = -1;
  col_counter = static_cast<std::int16_t>(rows > 0 ? -1 : ncols - 1);
}
