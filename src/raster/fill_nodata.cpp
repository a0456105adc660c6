#include "raster/fill_nodata.h"

#include <algorithm>
#include <cstddef>

namespace raster {
namespace {

// The nearest known cell along a ray: how many steps away (0: none) and
// what it holds.
struct Reach {
  std::int32_t steps = 0;
  float value = 0;
};

struct Pass {
  const std::vector<float> &values;
  const std::vector<std::uint8_t> &known;
  std::vector<float> &weights;
  std::vector<float> &sums;
  std::int32_t rows, cols;

  std::size_t at(std::int32_t r, std::int32_t c) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
           static_cast<std::size_t>(c);
  }

  // What the ray from a cell meets, from what its first step meets.
  Reach step_to(std::int32_t r, std::int32_t c, const Reach &beyond) const {
    if (r < 0 || r >= rows || c < 0 || c >= cols)
      return {};
    if (known[at(r, c)])
      return {1, values[at(r, c)]};
    if (beyond.steps == 0)
      return {};
    return {beyond.steps + 1, beyond.value};
  }

  void add(std::int32_t r, std::int32_t c, const Reach &reach, float diagonal) {
    const std::size_t i = at(r, c);
    if (known[i] || reach.steps == 0)
      return;
    const float d = static_cast<float>(reach.steps);
    const float w = 1.0f / (d * d * diagonal);
    weights[i] += w;
    sums[i] += w * reach.value;
  }

  // Along a row: the ray toward dc, each cell taking what its neighbour
  // that way met, the neighbour visited first.
  void along_rows(std::int32_t dc) {
    for (std::int32_t r = 0; r < rows; ++r) {
      Reach last;
      for (std::int32_t k = 0; k < cols; ++k) {
        const std::int32_t c = dc < 0 ? k : cols - 1 - k;
        last = step_to(r, c + dc, last);
        add(r, c, last, 1.0f);
      }
    }
  }

  // Toward row dr, straight (dc 0) or diagonally: each row from the one
  // before it on the ray's side.
  void across_rows(std::int32_t dr, std::int32_t dc) {
    const std::size_t width = static_cast<std::size_t>(cols);
    std::vector<Reach> before(width), current(width);
    const float diagonal = dc == 0 ? 1.0f : 2.0f;
    for (std::int32_t k = 0; k < rows; ++k) {
      const std::int32_t r = dr < 0 ? k : rows - 1 - k;
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::int32_t n = c + dc;
        const Reach beyond = (n >= 0 && n < cols)
                                 ? before[static_cast<std::size_t>(n)]
                                 : Reach{};
        current[static_cast<std::size_t>(c)] = step_to(r + dr, n, beyond);
        add(r, c, current[static_cast<std::size_t>(c)], diagonal);
      }
      std::swap(before, current);
    }
  }
};

} // namespace

bool fill_nodata(std::vector<float> &values,
                 const std::vector<std::uint8_t> &valid, std::int32_t rows,
                 std::int32_t cols) {
  const std::size_t cells =
      static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<std::uint8_t> known(
      valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cells));
  std::size_t missing = static_cast<std::size_t>(
      std::count(known.begin(), known.end(), std::uint8_t{0}));
  if (missing == cells)
    return false;
  float lowest = 0, highest = 0;
  bool first = true;
  for (std::size_t i = 0; i < cells; ++i)
    if (known[i]) {
      lowest = first ? values[i] : std::min(lowest, values[i]);
      highest = first ? values[i] : std::max(highest, values[i]);
      first = false;
    }
  std::vector<float> weights(cells), sums(cells);
  // Every round fills at least the unknown cells beside a known one, so
  // the rounds end; on a real grid the first round fills all but a few.
  while (missing > 0) {
    Pass pass{values, known, weights, sums, rows, cols};
    pass.along_rows(-1);
    pass.along_rows(1);
    for (std::int32_t dr : {-1, 1})
      for (std::int32_t dc : {-1, 0, 1})
        pass.across_rows(dr, dc);
    for (std::size_t i = 0; i < cells; ++i) {
      if (known[i] || weights[i] == 0)
        continue;
      // The quotient's rounding can step past the values it weighs.
      values[i] = std::clamp(sums[i] / weights[i], lowest, highest);
      known[i] = 1;
      --missing;
    }
  }
  return true;
}

} // namespace raster
