// A transfer's elevations made into an engine's heightmap: voids and fill
// filled, resampled onto the engine's size, scaled to 16 bits in its row
// order, with the sidecar that says how large it is.
#ifndef VALDOREN_HEIGHTMAP_BUILD_H
#define VALDOREN_HEIGHTMAP_BUILD_H

#include "heightmap/preset.h"
#include "raster/heights.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace heightmap {

struct Transfer {
  const std::int16_t *cells; // rows x columns, north row first
  std::int32_t rows, columns;
  double cell_x_m, cell_y_m; // the cell spacing
  double unit_m;             // an elevation unit in metres: 1, or a foot
};

struct Heightmap {
  Size size;
  std::vector<std::uint16_t> levels; // in the engine's row order
  std::string json;
};

// Cells above -1000 hold elevations; the rest (the void -32767 and the
// fill -32766) are filled from them (raster::fill_nodata). The scale runs
// from the lowest to the highest valid elevation, or over `range` (in the
// transfer's units) when one is given. Stops naming `shown` when no cell
// holds an elevation, or when the grid is larger than the engine's largest
// size.
Heightmap build(Engine engine, const Transfer &transfer,
                const std::optional<Scale> &range, const std::string &shown);

// The same from cells read as heights (16-bit or float), whose `valid`
// flags say which hold elevations. The grid is filled in place, so it is
// taken whole rather than copied: its memory is the fill's.
struct Elevations {
  HeightGrid grid;
  double cell_x_m, cell_y_m;
  double unit_m;
};
Heightmap build(Engine engine, Elevations elevations,
                const std::optional<Scale> &range, const std::string &shown);

} // namespace heightmap

#endif
