#include "heightmap/build.h"

#include "io/errors.h"
#include "raster/fill_nodata.h"
#include "raster/resample.h"

#include <algorithm>
#include <cstddef>

namespace heightmap {
namespace {

constexpr std::int16_t lowest_invalid = -1000;

std::string dimensions(std::int32_t columns, std::int32_t rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

} // namespace

Heightmap build(Engine engine, const Transfer &transfer,
                const std::optional<Scale> &range, const std::string &shown) {
  const std::optional<Size> size =
      size_for(engine, transfer.columns, transfer.rows);
  if (!size) {
    const Size most = largest_size(engine);
    fatal(shown, dimensions(transfer.columns, transfer.rows) +
                     " cells do not fit " + engine_name(engine) +
                     "'s largest heightmap, " +
                     dimensions(most.columns, most.rows));
  }
  const std::size_t cells = static_cast<std::size_t>(transfer.rows) *
                            static_cast<std::size_t>(transfer.columns);
  std::vector<float> values(cells);
  std::vector<std::uint8_t> valid(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    valid[i] = transfer.cells[i] > lowest_invalid;
    values[i] = valid[i] ? transfer.cells[i] : 0.0f;
  }
  if (!raster::fill_nodata(values, valid, transfer.rows, transfer.columns))
    fatal(shown, "no cell holds an elevation to make a heightmap from");

  Scale scale{};
  if (range) {
    scale = *range;
  } else {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    scale = {*low, *high};
  }
  const std::vector<float> samples = raster::resample_bilinear(
      values, transfer.rows, transfer.columns, size->rows, size->columns);

  Heightmap map{*size, levels(engine, samples, *size, scale), {}};
  map.json = sidecar_json({engine, *size, transfer.columns, transfer.rows,
                           transfer.cell_x_m, transfer.cell_y_m,
                           scale.lowest * transfer.unit_m,
                           scale.highest * transfer.unit_m});
  return map;
}

} // namespace heightmap
