// The layer definition module (LDEF) as an ISO 8211 module: the point of a
// cell its coordinates give. (The converter reads the raster's counts from
// it by position.)
#ifndef VALDOREN_SDTS_LDEF_H
#define VALDOREN_SDTS_LDEF_H

#include <istream>
#include <string>

namespace sdts {

struct Ldef {
  std::string intr; // INTR as it stands: "CE" (the centre), "TL"
};

// The LDEF field of the first data record. Stops naming `shown` when the
// module cannot be read; a stream that cannot be read throws Unreadable.
Ldef read_ldef(std::istream &module, const std::string &shown);

} // namespace sdts

#endif
