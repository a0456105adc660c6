// The heights as 16-bit values, as a heightmap stores them: the lowest
// valid elevation 1, the highest 65535, on a straight line between, and 0
// where there is no data. The Scale and Offset turn a value back into the
// unit of the heights: elevation = value * scale + offset.
#ifndef VALDOREN_RASTER_HEIGHT_SCALE_H
#define VALDOREN_RASTER_HEIGHT_SCALE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raster {

// The value of a cell without data.
constexpr std::uint16_t no_height = 0;

struct ScaledHeights {
  std::vector<std::uint16_t> values; // rows x cols, row-major as given
  double scale = 1;                  // elevation = value * scale + offset
  double offset = 0;
  double low = 0, high = 0; // the elevations that became 1 and 65535
  std::size_t valid = 0;    // the cells that hold a height
};

// `rows` x `cols` elevations; `valid` (one byte a cell, nonzero where the
// cell holds a height) or, when null, every finite cell holds one. A NaN or
// an infinity never does: it has no place on the line.
//
// Each valid elevation h becomes round(1 + (h - low) * 65534 / (high -
// low)), halves rounded up, with low and high the extremes of the valid
// cells. All valid cells at one height become 1, with scale 1 and offset
// low - 1, so that the value still reads back as the height. Without any
// valid cell every value is 0, scale 1, offset 0.
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const float *heights, const std::uint8_t *valid);
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const double *heights, const std::uint8_t *valid);
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const std::int16_t *heights,
                            const std::uint8_t *valid);

// The same over a range the user gave, so that adjacent tiles share one
// scale: `min` becomes 1 and `max` 65535 whatever the cells' own extremes,
// and valid elevations outside the range are held at 1 and 65535 (as the
// picture's range holds them at its darkest and brightest gray), never
// turned into no data. `min` must lie below `max`: std::invalid_argument
// otherwise, as for a bound that is not finite.
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const float *heights, const std::uint8_t *valid,
                            double min, double max);
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const double *heights, const std::uint8_t *valid,
                            double min, double max);
ScaledHeights scale_heights(std::int32_t rows, std::int32_t cols,
                            const std::int16_t *heights,
                            const std::uint8_t *valid, double min, double max);

// The validity of 16-bit cells as a transfer stores them: a cell equal to
// `void_value` or `fill_value` (-32767 and -32766 in the DEMs' DDOM) holds
// no height. One byte a cell, for scale_heights.
std::vector<std::uint8_t> valid_cells(std::int32_t rows, std::int32_t cols,
                                      const std::int16_t *cells,
                                      std::int16_t void_value = -32767,
                                      std::int16_t fill_value = -32766);

} // namespace raster

#endif
