// Several transfers as one output: --mosaic OUTPUT TRANSFER... joins
// adjacent or overlapping quads on the first one's grid.
#ifndef VALDOREN_APP_MOSAIC_H
#define VALDOREN_APP_MOSAIC_H

#include "app/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Console;

// The most cells a mosaic may hold (rows x columns): its raster takes five
// bytes a cell while the transfers are laid in, about 500 MB here.
constexpr std::uint64_t mosaic_cell_limit = 100000000;

// Writes `transfers` (folders, modules or archives; not standard input)
// into `output` as one raster on the first transfer's grid, in the format
// `a` or the name asks for. Every transfer is looked at before anything is
// written: one on another system, cell size, cell type or unit, or off the
// grid by part of a cell, stops the run naming it, and so does a mosaic
// over the limits above. Where transfers overlap, a cell with data wins
// over one without, and of two with data the later transfer's. The lines
// go to `console`, a progress line to a terminal's standard error. Throws
// on failure.
void write_mosaic(const std::vector<std::string> &transfers,
                  const std::string &output, const Settings &a,
                  Console &console);

#endif
