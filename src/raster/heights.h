// The elevations of a raster as the transfer stores them, for the writers
// of heights (GeoTIFF, 16-bit PNG, raw): one value a cell, north row first,
// and whether the cell holds an elevation at all.
#ifndef VALDOREN_RASTER_HEIGHTS_H
#define VALDOREN_RASTER_HEIGHTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct HeightGrid {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  // The cells as stored (a 16-bit cell is held exactly), row-major; a cell
  // without data holds its void or fill value.
  std::vector<float> values;
  std::vector<std::uint8_t> valid; // 1: an elevation, 0: void or fill

  std::size_t cells() const {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  }
};

#endif
