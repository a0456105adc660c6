// The cell module read whole into a grid of heights, for the writers of
// heights. Rows come one a data record, each with a leader of its own ('D'
// or 'R') or, after an 'R' record, as a field area alone laid out as that
// record's.
#ifndef VALDOREN_SDTS_CELL_GRID_H
#define VALDOREN_SDTS_CELL_GRID_H

#include "raster/heights.h"
#include "sdts/descriptors.h"

#include <cstdint>
#include <istream>
#include <string>

namespace sdts {

// The raster's counts from the LDEF module's first record (NROW, NCOL).
struct LayerCounts {
  std::int32_t rows = 0, columns = 0;
};
LayerCounts read_layer_counts(std::istream &ldef, const std::string &shown);

// Reads `counts` rows of cells of `schema`'s type from the cell module at
// its start; a row shorter than the raster ends in void cells, cells past
// it are dropped. Cells equal to the domain's void or fill value, and float
// cells that are no number, are marked without data. Stops naming `shown`
// when the module's cell field is not of the schema's width, or the module
// ends or is damaged before the last row.
HeightGrid read_cell_grid(std::istream &cel0, const std::string &shown,
                          LayerCounts counts, const CellSchema &schema,
                          const CellDomain &domain);

// A cell module of 16-bit cells, one 'D' record a row, holding the grid's
// cells rounded to the nearest whole unit (halves away from zero) and held
// to -32767..32767; cells without data are void (-32767). The picture of a
// float transfer is made from it as from any 16-bit one.
std::string rounded_cell_module(const HeightGrid &grid);

} // namespace sdts

#endif
