// The picture's gray levels computed from a grid of heights, as the
// converter computes them from a cell module: for an 8-bit picture in
// another format than TGA (png8), north row first.
#ifndef VALDOREN_RASTER_PICTURE_H
#define VALDOREN_RASTER_PICTURE_H

#include "raster/heights.h"

#include <cstdint>
#include <vector>

// Each cell rounded to a whole unit (halves away from zero, held to
// -32767..32767; no data as -32767), then the converter's map: extremes over
// the cells above -1000 (the lowest no higher than 9000, the highest no
// lower than 0), or the range given, gray_map_for and its levels; no data
// and cells below -1000 are 0, as the TGA writes them. The TGA's pixels are
// these rows from the south.
std::vector<std::uint8_t> picture_levels(const HeightGrid &grid,
                                         bool fixed_range,
                                         std::int16_t range_min,
                                         std::int16_t range_max);

// The whole-unit cell the picture is made from.
std::int16_t picture_cell(const HeightGrid &grid, std::size_t k);

#endif
