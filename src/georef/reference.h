// Where a raster transfer lies, from its three reference modules: IREF (the
// internal coordinates' scale, origin and cell spacing), RSDF (the top-left
// cell's spatial address) and XREF (the reference system, datum and zone).
#ifndef VALDOREN_GEOREF_REFERENCE_H
#define VALDOREN_GEOREF_REFERENCE_H

#include "io/errors.h"

#include <istream>
#include <string>

namespace georef {

// A reference module the system would not let us read (no permission, no
// descriptor or memory left, an input error): no fault of the transfer, so
// it fails the run instead of leaving the image without its sidecars.
class Unreadable : public Stop {
public:
  explicit Unreadable(const std::string &message) : Stop(message) {}
};

struct InternalReference {
  double sfax = 1, sfay = 1; // internal to ground: x = SFAX * X + XORG
  double xorg = 0, yorg = 0;
  double xhrs = 0, yhrs = 0; // the cell spacing in ground units
};

// SADR: the top-left cell's reference point, in internal coordinates.
struct RasterDefinition {
  double x = 0, y = 0;
};

// Which point of a cell its coordinates give: the LDEF's INTR, "CE" (the
// centre) or "TL" (the top-left corner).
enum class CellPoint { Centre, TopLeft };

enum class Datum { Nad27, Nad83, Wgs72, Wgs84 };

// Only UTM is read, north of the equator as the USGS DEMs lie.
struct ExternalReference {
  Datum datum = Datum::Nad27;
  int zone = 0;
};

// Each reads its module's first data record; a module that is damaged, or
// holds what the program does not handle, stops naming its file (as
// `shown`, when given); one the system does not let us read throws
// Unreadable.
InternalReference read_iref(const std::string &path,
                            const std::string &shown = {});
RasterDefinition read_rsdf(const std::string &path,
                           const std::string &shown = {});
ExternalReference read_xref(const std::string &path,
                            const std::string &shown = {});
CellPoint read_cell_point(const std::string &ldef_path,
                          const std::string &shown = {});

// The same from a module already open, such as an archive's member, named
// `shown`. A Stop its stream's buffer throws (the archive found damaged on
// the way) is thrown on as Unreadable: it fails the run.
InternalReference read_iref(std::istream &module, const std::string &shown);
RasterDefinition read_rsdf(std::istream &module, const std::string &shown);
ExternalReference read_xref(std::istream &module, const std::string &shown);
CellPoint read_cell_point(std::istream &ldef, const std::string &shown);

struct Placement {
  double left = 0, top = 0; // the top-left corner of the top-left cell
  double cell_width = 0, cell_height = 0;
  ExternalReference system;
  // The centre of the top-left cell, as world files give it.
  double centre_x() const { return left + cell_width / 2; }
  double centre_y() const { return top - cell_height / 2; }
};

// The ground position of the raster; stops naming `rsdf_path` when the
// address does not land on the zone's grid.
Placement place(const InternalReference &iref, const RasterDefinition &rsdf,
                CellPoint point, const ExternalReference &xref,
                const std::string &rsdf_path);

} // namespace georef

#endif
