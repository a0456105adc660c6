// Where a raster transfer lies, from what its reference modules say (read
// by sdts/): IREF (the internal coordinates' scale, origin and cell
// spacing), RSDF (the top-left cell's spatial address), XREF (the reference
// system, datum and zone) and LDEF (which point of a cell is meant).
#ifndef VALDOREN_GEOREF_REFERENCE_H
#define VALDOREN_GEOREF_REFERENCE_H

#include "sdts/iref.h"
#include "sdts/ldef.h"
#include "sdts/rsdf.h"
#include "sdts/xref.h"

#include <string>

namespace georef {

using InternalReference = sdts::Iref;
using RasterDefinition = sdts::Rsdf;

// Which point of a cell its coordinates give: the LDEF's INTR, "CE" (the
// centre) or "TL" (the top-left corner).
enum class CellPoint { Centre, TopLeft };

enum class Datum { Nad27, Nad83, Wgs72, Wgs84 };

// Only UTM is read, north of the equator as the USGS DEMs lie.
struct ExternalReference {
  Datum datum = Datum::Nad27;
  int zone = 0;
};

// Each takes what its module says and stops, naming the module as `shown`,
// where that is what the program does not handle.
InternalReference internal_reference(const sdts::Iref &iref,
                                     const std::string &shown);
CellPoint cell_point(const sdts::Ldef &ldef, const std::string &shown);
ExternalReference external_reference(const sdts::Xref &xref,
                                     const std::string &shown);

struct Placement {
  double left = 0, top = 0; // the top-left corner of the top-left cell
  double cell_width = 0, cell_height = 0;
  ExternalReference system;
  // The centre of the top-left cell, as world files give it.
  double centre_x() const { return left + cell_width / 2; }
  double centre_y() const { return top - cell_height / 2; }
};

// The ground position of the raster; stops naming `rsdf_shown` when the
// address does not land on the zone's grid.
Placement place(const InternalReference &iref, const RasterDefinition &rsdf,
                CellPoint point, const ExternalReference &xref,
                const std::string &rsdf_shown);

} // namespace georef

#endif
