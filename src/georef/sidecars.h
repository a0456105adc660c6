// The texts that place an image for GIS programs: a world file, GDAL's
// auxiliary XML, and a .prj with the coordinate system.
#ifndef VALDOREN_GEOREF_SIDECARS_H
#define VALDOREN_GEOREF_SIDECARS_H

#include "georef/reference.h"

#include <string>

namespace georef {

// Six lines: cell width, 0, 0, minus the cell height, then the centre of
// the top-left cell.
std::string world_file(const Placement &p);

// The coordinate system and the geotransform (from the top-left corner of
// the top-left cell), as GDAL reads them from OUTPUT.tga.aux.xml.
std::string aux_xml(const Placement &p);

// The coordinate system as WKT on one line.
std::string prj(const Placement &p);

// A number in the fewest digits that read back as the same double.
std::string shortest(double v);
// `s` with the characters XML sets apart written as entities.
std::string xml_escaped(const std::string &s);

} // namespace georef

#endif
