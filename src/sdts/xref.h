// The external spatial reference module (XREF): the reference system, the
// horizontal datum and the zone.
#ifndef VALDOREN_SDTS_XREF_H
#define VALDOREN_SDTS_XREF_H

#include <istream>
#include <string>

namespace sdts {

// A UTM reference, the only system read (RSNM "UTM").
struct Xref {
  std::string datum; // HDAT as it stands, spaces and letter case kept
  long zone = 0;     // ZONE
};

// The XREF field of the first data record. Any other reference system
// stops, since its datum and zone are not read (a geographic one leaves
// the zone empty); so does a module that cannot be read, naming `shown`.
// A stream that cannot be read throws Unreadable.
Xref read_xref(std::istream &module, const std::string &shown);

} // namespace sdts

#endif
