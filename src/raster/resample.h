// Bilinear resampling of a grid onto one of another size, for the heightmap
// sizes an engine takes.
#ifndef VALDOREN_RASTER_RESAMPLE_H
#define VALDOREN_RASTER_RESAMPLE_H

#include <cstdint>
#include <vector>

namespace raster {

// `out_rows` x `out_cols` samples of the grid `values` (rows x cols cells,
// row after row), interpolated bilinearly between the centres of the four
// cells around each. The first and last samples of each way lie on the
// centres of the first and last rows and columns, the others evenly
// between: the samples are vertices spanning (rows - 1) x (cols - 1) cells,
// so the spacing may differ between the two ways. A grid of one row or
// column is constant that way.
std::vector<float> resample_bilinear(const std::vector<float> &values,
                                     std::int32_t rows, std::int32_t cols,
                                     std::int32_t out_rows,
                                     std::int32_t out_cols);

} // namespace raster

#endif
