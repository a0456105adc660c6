// Filling the cells of a grid that hold no elevation from the cells around
// them, so that a void or the fill around a quad's skewed edge does not
// become a pit once the grid is turned into a heightmap.
#ifndef VALDOREN_RASTER_FILL_NODATA_H
#define VALDOREN_RASTER_FILL_NODATA_H

#include <cstdint>
#include <vector>

namespace raster {

// Gives every cell whose `valid` entry is 0 an inverse-distance-weighted
// mean (weights 1 / d^2, d in cells) of the nearest valid cell along each
// of the eight rays through it: its row both ways, its column both ways and
// both diagonals both ways. No ray has a length limit: a wedge of any width
// is filled to the grid's edge. A cell that no ray reaches (it lies on no
// row, column or diagonal of a valid cell) is filled in a further round
// from the cells filled before it. Each filled value lies between the
// lowest and highest valid ones, so no pit and no peak is made.
//
// `values` and `valid` hold rows * cols cells, row after row. Returns false,
// `values` untouched, when no cell is valid (nothing to fill from).
bool fill_nodata(std::vector<float> &values,
                 const std::vector<std::uint8_t> &valid, std::int32_t rows,
                 std::int32_t cols);

} // namespace raster

#endif
