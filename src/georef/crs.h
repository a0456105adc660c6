// The coordinate systems the sidecars name: UTM north zones on four datums,
// with their EPSG codes and their WKT.
#ifndef VALDOREN_GEOREF_CRS_H
#define VALDOREN_GEOREF_CRS_H

#include "georef/reference.h"

#include <string>

namespace georef {

// The EPSG code of the UTM north zone on the datum, or 0 when EPSG has none
// (NAD27 beyond zones 1-22 and 59-60, NAD83 beyond 1-23 and 59-60).
int utm_epsg(Datum datum, int zone);

// "NAD27 / UTM zone 12N"
std::string crs_name(const ExternalReference &system);

// The system as one line of WKT, with the EPSG authority of each part.
std::string crs_wkt(const ExternalReference &system);

} // namespace georef

#endif
