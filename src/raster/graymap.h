// The linear map from elevation to gray level, apart from the converter's
// members, so that it can be checked on its own against the x87.
#ifndef VALDOREN_RASTER_GRAYMAP_H
#define VALDOREN_RASTER_GRAYMAP_H

#include <cstdint>

// The lowest elevation a cell holds as ground: -1000 and below mark cells
// without data, which neither the extremes nor the map take.
constexpr std::int16_t lowest_valid_elevation = -999;

struct GrayMap {
  float slope;
  float intercept;
};

// The map whose lowest elevation is gray 0 and highest 254: q = 254 / span
// rounded to single is the slope, 254 - q * highest rounded to single the
// intercept, both formed with a 64-bit significand. A span of 0 gives the
// flat map, every cell mid gray.
GrayMap gray_map_for(std::int16_t highest, std::int16_t lowest);

// The level of every 16-bit elevation, indexed by the elevation's bits:
// e * slope + intercept with a 64-bit significand, truncated toward zero and
// kept in 0..254, for the elevations from `lowest` (or the lowest valid
// one) to `highest`; 255 for every other entry.
void fill_levels(std::uint8_t *levels, std::int16_t lowest,
                 std::int16_t highest, float slope, float intercept);

// As fill_levels over every valid elevation, for a range the user gave:
// valid cells may lie outside it. From `range_max` up the level is held at
// 254, where the single-precision map can leave the top just short of it.
void fill_range_levels(std::uint8_t *levels, std::int16_t range_max,
                       float slope, float intercept);

#endif
