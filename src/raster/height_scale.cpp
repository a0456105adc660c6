// The line from the lowest height to the highest, spread over the 65534
// values above 0. The arithmetic is in double: a difference of two 16-bit
// or single-precision heights is exact there, and so is its product with
// 65534, so a value that falls on a half is rounded as a half.
#include "raster/height_scale.h"

#include <cmath>
#include <stdexcept>

namespace raster {

namespace {

constexpr double steps = 65534; // from value 1 to value 65535

std::size_t cells_of(std::int32_t rows, std::int32_t cols) {
  // A count of zero or below makes an empty grid. It is tested before the casts, since a negative
  // count would turn into a huge size_t.
  if (rows <= 0 || cols <= 0)
    return 0;
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

// A nonzero mask byte does not let a NaN or an infinity through: the value itself must be finite
// too. A null mask is tested for before it is indexed.
template <class T>
bool holds(const T *heights, const std::uint8_t *valid, std::size_t i) {
  return (valid == nullptr || valid[i] != 0) &&
         std::isfinite(static_cast<double>(heights[i]));
}

// The values of the line from `low` (1) to `high` (65535); heights beyond
// it are held at its ends.
template <class T>
void fill(ScaledHeights &s, std::size_t n, const T *heights,
          const std::uint8_t *valid) {
  // Cells skipped below keep this 0. The caller must have set s.low and s.high already, as they
  // are only read here.
  s.values.assign(n, no_height);
  const double span = s.high - s.low;
  for (std::size_t i = 0; i < n; ++i) {
    if (!holds(heights, valid, i))
      continue;
    ++s.valid;
    const double h = static_cast<double>(heights[i]);
    // The zero span is tested first, so the division never sees it. The ends are settled by
    // comparison, and only heights strictly between them reach the formula: for low 100, high 300
    // and height 200 it gives 1 + round(100 * 65534 / 200) = 1 + 32767 = 32768.
    if (span == 0 || h <= s.low)
      s.values[i] = 1;
    else if (h >= s.high)
      s.values[i] = 65535;
    else
      s.values[i] = static_cast<std::uint16_t>(
          1 + std::round((h - s.low) * steps / span));
  }
  if (span == 0) {
    // One height: value 1 is that height.
    s.scale = 1;
    s.offset = s.low - 1;
  } else {
    // One step is taken off low because the values start at 1: value 1 reads back as low, and
    // 65535 as low + 65534 * scale, which is high.
    s.scale = span / steps;
    s.offset = s.low - s.scale;
  }
}

template <class T>
ScaledHeights own_extremes(std::int32_t rows, std::int32_t cols,
                           const T *heights, const std::uint8_t *valid) {
  ScaledHeights s;
  const std::size_t n = cells_of(rows, cols);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!holds(heights, valid, i))
      continue;
    const double h = static_cast<double>(heights[i]);
    // The first valid cell sets both extremes whatever they held. Without that, the initial 0
    // would count as a height, and cells from 500 to 900 would get a low of 0.
    if (!any || h < s.low)
      s.low = h;
    if (!any || h > s.high)
      s.high = h;
    any = true;
  }
  // Returns before fill, which would take low = high = 0 for a grid of one height and set the
  // offset to -1.
  if (!any) {
    s.values.assign(n, no_height);
    return s;
  }
  fill(s, n, heights, valid);
  return s;
}

template <class T>
ScaledHeights given_range(std::int32_t rows, std::int32_t cols,
                          const T *heights, const std::uint8_t *valid,
                          double min, double max) {
  // Written as a negation so that a NaN bound is refused too. An infinite bound can pass the
  // comparison, so it needs the finite tests.
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max))
    throw std::invalid_argument("the range's lowest height must lie below "
                                "its highest");
  ScaledHeights s;
  s.low = min;
  s.high = max;
  fill(s, cells_of(rows, cols), heights, valid);
  return s;
}

} // namespace

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const float *heights, const std::uint8_t *valid) {
  return own_extremes(rows, cols, heights, valid);
}

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const double *heights, const std::uint8_t *valid) {
  return own_extremes(rows, cols, heights, valid);
}

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const std::int16_t *heights,
                            const std::uint8_t *valid) {
  return own_extremes(rows, cols, heights, valid);
}

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const float *heights, const std::uint8_t *valid,
                            double min, double max) {
  return given_range(rows, cols, heights, valid, min, max);
}

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const double *heights, const std::uint8_t *valid,
                            double min, double max) {
  return given_range(rows, cols, heights, valid, min, max);
}

ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const std::int16_t *heights,
                            const std::uint8_t *valid, double min, double max) {
  return given_range(rows, cols, heights, valid, min, max);
}

std::vector<std::uint8_t> valid_cells(std::int32_t rows, std::int32_t cols,
                                      const std::int16_t *cells,
                                      std::int16_t void_value,
                                      std::int16_t fill_value) {
  const std::size_t n = cells_of(rows, cols);
  std::vector<std::uint8_t> valid(n);
  for (std::size_t i = 0; i < n; ++i)
    valid[i] = cells[i] != void_value && cells[i] != fill_value;
  return valid;
}

} // namespace raster
