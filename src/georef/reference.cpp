#include "georef/reference.h"

#include "georef/crs.h"
#include "georef/sidecars.h"
#include "io/errors.h"

#include <cmath>

namespace georef {

namespace {

// The extent of a UTM north zone's grid, in metres: eastings from 0 to a
// million (the central meridian at 500,000), northings from the equator.
constexpr double zone_width = 1e6;
constexpr double zone_height = 1e7;

} // namespace

InternalReference internal_reference(const sdts::Iref &i,
                                     const std::string &shown) {
  if (i.sfax == 0 || i.sfay == 0)
    fatal(shown, "a scale factor (SFAX, SFAY) is 0");
  if (!(i.xhrs > 0) || !(i.yhrs > 0))
    fatal(shown, "the cell spacing (XHRS, YHRS) is not positive");
  if (i.xhrs > zone_width || i.yhrs > zone_width)
    fatal(shown, "the cell spacing (XHRS, YHRS) is wider than a UTM zone's "
                 "grid (" +
                     shortest(zone_width) + " m)");
  return i;
}

ExternalReference external_reference(const sdts::Xref &xref,
                                     const std::string &shown) {
  // The codes are taken whole, as GDAL compares them: "NAS " is no NAS to
  // GDAL, which would place the image on another datum. The datums that
  // both the raster profile and GDAL read the same way: the profile's WGA
  // and WGB (WGS 60 and 66) GDAL reads as WGS 84.
  const std::string &datum = xref.datum;
  ExternalReference x;
  if (datum == "NAS")
    x.datum = Datum::Nad27;
  else if (datum == "NAX")
    x.datum = Datum::Nad83;
  else if (datum == "WGC")
    x.datum = Datum::Wgs72;
  else if (datum == "WGE")
    x.datum = Datum::Wgs84;
  else
    fatal(shown, "horizontal datum \"" + datum +
                     "\" is not handled (NAS, NAX, WGC or WGE are)");
  const long zone = xref.zone;
  if (zone < 1 || zone > 60)
    fatal(shown, "UTM zone " + std::to_string(zone) + " is not 1 to 60");
  x.zone = static_cast<int>(zone);
  if (utm_epsg(x.datum, x.zone) == 0)
    fatal(shown, "UTM zone " + std::to_string(zone) + " on datum " + datum +
                     " has no EPSG code");
  return x;
}

CellPoint cell_point(const sdts::Ldef &ldef, const std::string &shown) {
  // As GDAL reads it: either code in any letter case, nothing else. GDAL
  // takes any other value for the centre, which may be a cell off.
  std::string point = ldef.intr;
  for (char &c : point)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (point == "CE")
    return CellPoint::Centre;
  if (point == "TL")
    return CellPoint::TopLeft;
  fatal(shown, "the cells' reference point (INTR) \"" + ldef.intr +
                   "\" is neither CE (the centre) nor TL (the top-left "
                   "corner)");
}

Placement place(const InternalReference &iref, const RasterDefinition &rsdf,
                CellPoint point, const ExternalReference &xref,
                const std::string &rsdf_shown) {
  Placement p;
  p.cell_width = iref.xhrs;
  p.cell_height = iref.yhrs;
  const bool centre = point == CellPoint::Centre;
  p.left = iref.sfax * rsdf.x + iref.xorg - (centre ? iref.xhrs / 2 : 0);
  p.top = iref.sfay * rsdf.y + iref.yorg + (centre ? iref.yhrs / 2 : 0);
  p.system = xref;
  if (!std::isfinite(p.left) || !std::isfinite(p.top) ||
      !std::isfinite(p.centre_x()) || !std::isfinite(p.centre_y()))
    fatal(rsdf_shown, "the top-left cell's address lies at no finite position");
  // A north zone's grid: no coordinate of it lies outside these.
  if (p.left < 0 || p.left > zone_width || p.top < 0 || p.top > zone_height)
    fatal(rsdf_shown, "the top-left corner (" + shortest(p.left) + ", " +
                          shortest(p.top) + ") lies off UTM zone " +
                          std::to_string(xref.zone) + "'s grid (easting 0 to " +
                          shortest(zone_width) + ", northing 0 to " +
                          shortest(zone_height) + ")");
  return p;
}

} // namespace georef
