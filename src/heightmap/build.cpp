/*
 * Turns elevations into an engine's heightmap: its size, its 16-bit levels and a JSON sidecar. Raw
 * 16-bit cells are first copied to a float grid with valid flags, then take the same path as a
 * grid that arrives ready. That path checks the size, fills the gaps, settles the scale, resamples
 * and converts, in that order.
 */
#include "heightmap/build.h"

#include "io/errors.h"
#include "raster/fill_nodata.h"
#include "raster/resample.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace heightmap {
namespace {

// The test against it is strict: -1000 itself counts as no data, -999 as an elevation.
constexpr std::int16_t lowest_invalid = -1000;

std::string dimensions(std::int32_t columns, std::int32_t rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

// The engine's size for the grid, or a stop naming `shown`.
Size size_or_stop(Engine engine, std::int32_t columns, std::int32_t rows,
                  const std::string &shown) {
  const std::optional<Size> size = size_for(engine, columns, rows);
  if (!size) {
    const Size most = largest_size(engine);
    fatal(shown, dimensions(columns, rows) + " cells do not fit " +
                     engine_name(engine) + "'s largest heightmap, " +
                     dimensions(most.columns, most.rows));
  }
  return *size;
}

} // namespace

Heightmap build(Engine engine, const Transfer &transfer,
                const std::optional<Scale> &range, const std::string &shown) {
  // Refused before the cells are copied.
  size_or_stop(engine, transfer.columns, transfer.rows, shown);
  Elevations e{{}, transfer.cell_x_m, transfer.cell_y_m, transfer.unit_m};
  e.grid.rows = transfer.rows;
  e.grid.columns = transfer.columns;
  const std::size_t cells = e.grid.cells();
  e.grid.values.resize(cells);
  e.grid.valid.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    e.grid.valid[i] = transfer.cells[i] > lowest_invalid;
    // Only the flag marks a cell without data, since the 0 written here is also a valid elevation.
    e.grid.values[i] = e.grid.valid[i] ? transfer.cells[i] : 0.0f;
  }
  return build(engine, std::move(e), range, shown);
}

Heightmap build(Engine engine, Elevations elevations,
                const std::optional<Scale> &range, const std::string &shown) {
  HeightGrid &grid = elevations.grid;
  const std::optional<Size> size =
      size_or_stop(engine, grid.columns, grid.rows, shown);
  std::vector<float> &values = grid.values;
  if (!raster::fill_nodata(values, grid.valid, grid.rows, grid.columns))
    fatal(shown, "no cell holds an elevation to make a heightmap from");
  // The valid flags are not needed past the fill.
  std::vector<std::uint8_t>().swap(grid.valid);

  Scale scale{};
  if (range) {
    scale = *range;
  } else {
    // Read after the fill but before resampling, because bilinear averaging can flatten a peak
    // that lies between two samples.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    scale = {*low, *high};
  }
  const std::vector<float> samples = raster::resample_bilinear(
      values, grid.rows, grid.columns, size->rows, size->columns);
  // Gives the source cells' memory back before the levels are allocated; the grid's row and column
  // counts stay for the sidecar.
  std::vector<float>().swap(values);

  Heightmap map{*size, levels(engine, samples, *size, scale), {}};
  // The scale is in the transfer's units until here: a highest of 3937 US survey feet becomes 1200
  // m.
  map.json =
      sidecar_json({engine, *size, grid.columns, grid.rows, elevations.cell_x_m,
                    elevations.cell_y_m, scale.lowest * elevations.unit_m,
                    scale.highest * elevations.unit_m});
  return map;
}

} // namespace heightmap
