// A GeoTIFF of heights, through libtiff: one band of 16-bit integers or
// 32-bit floats as the transfer stores them, DEFLATE-compressed with the
// predictor that fits the type, placed by GeoKeys on a projected system
// named by its EPSG code, with GDAL's NoData and metadata tags.
#ifndef VALDOREN_GEOTIFF_WRITER_H
#define VALDOREN_GEOTIFF_WRITER_H

#include "raster/heights.h"

#include <string>
#include <utility>
#include <vector>

struct GeoTiffSettings {
  bool floating = false; // Float32 cells, else Int16
  // Cells without data are written as this, and the file says so.
  double no_data = -32766;
  // The placement: the top-left corner of the top-left cell and the cell
  // size, on the projected system of `epsg`; `placed` false: none written.
  bool placed = false;
  double left = 0, top = 0, cell_width = 0, cell_height = 0;
  int epsg = 0;
  std::string citation; // the system's name: "NAD27 / UTM zone 12N"
  std::string unit;     // the band's unit as GDAL names it ("m"); "" none
  // Dataset metadata items, by name.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// The whole file, in memory: libtiff seeks back to finish it, which a pipe
// could not take. Throws a Stop naming `shown` when libtiff fails.
std::string geotiff_bytes(const HeightGrid &grid, const GeoTiffSettings &s,
                          const std::string &shown);

#endif
