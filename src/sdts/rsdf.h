// The raster definition module (RSDF): where the raster's top-left cell
// lies in internal coordinates.
#ifndef VALDOREN_SDTS_RSDF_H
#define VALDOREN_SDTS_RSDF_H

#include <istream>
#include <string>

namespace sdts {

// SADR: the top-left cell's reference point.
struct Rsdf {
  double x = 0, y = 0;
};

// The first data record's SADR field. The address is the top-left cell's
// only when the raster starts there: a raster whose RSDF field names
// another corner (SCOR) stops, as does a module that cannot be read, naming
// `shown`; a stream that cannot be read throws Unreadable.
Rsdf read_rsdf(std::istream &module, const std::string &shown);

} // namespace sdts

#endif
