#include "raster/resample.h"

#include <cstddef>

namespace raster {
namespace {

// Where sample i of n falls among `cells` cell centres: the cell before it
// and the fraction of the way to the next.
struct Place {
  std::int32_t cell;
  double fraction;
};

Place place(std::int32_t i, std::int32_t n, std::int32_t cells) {
  if (cells < 2 || n < 2)
    return {0, 0.0};
  const double at = static_cast<double>(i) * (cells - 1) / (n - 1);
  auto cell = static_cast<std::int32_t>(at);
  if (cell > cells - 2)
    cell = cells - 2; // the last sample: all the way to the last centre
  return {cell, at - cell};
}

} // namespace

std::vector<float> resample_bilinear(const std::vector<float> &values,
                                     std::int32_t rows, std::int32_t cols,
                                     std::int32_t out_rows,
                                     std::int32_t out_cols) {
  std::vector<float> out(static_cast<std::size_t>(out_rows) *
                         static_cast<std::size_t>(out_cols));
  std::vector<Place> across(static_cast<std::size_t>(out_cols));
  for (std::int32_t j = 0; j < out_cols; ++j)
    across[static_cast<std::size_t>(j)] = place(j, out_cols, cols);
  const std::size_t next_col = cols > 1 ? 1 : 0;
  const std::size_t width = static_cast<std::size_t>(cols);
  std::size_t o = 0;
  for (std::int32_t i = 0; i < out_rows; ++i) {
    const Place down = place(i, out_rows, rows);
    const float *upper =
        values.data() + static_cast<std::size_t>(down.cell) * width;
    const float *lower = rows > 1 ? upper + width : upper;
    for (const Place &p : across) {
      const std::size_t c = static_cast<std::size_t>(p.cell);
      const double top =
          upper[c] + p.fraction * (upper[c + next_col] - upper[c]);
      const double bottom =
          lower[c] + p.fraction * (lower[c + next_col] - lower[c]);
      out[o++] = static_cast<float>(top + down.fraction * (bottom - top));
    }
  }
  return out;
}

} // namespace raster
