/*
 * Turns a datum and a UTM north zone into an EPSG code, a readable name and a line of WKT. A fixed
 * table supplies the names and figures of each datum, while the zone's code is worked out by
 * arithmetic. crs_wkt joins both and does not check the zone itself; xref_of has already refused
 * zones for which utm_epsg gives 0.
 */
#include "georef/crs.h"

namespace georef {

namespace {

// The ellipsoid's figures are text so that they reach the WKT digit for digit; std::to_string
// would cut 294.978698213898 to 294.978698.
struct DatumFacts {
  const char *geographic; // the geographic system's name
  int geographic_epsg;
  const char *datum;
  int datum_epsg;
  const char *ellipsoid;
  const char *semi_major;
  const char *inverse_flattening;
  int ellipsoid_epsg;
};

// The datum's value is the index, so the rows must stand in the order of the Datum enumerators.
const DatumFacts &facts(Datum d) {
  static const DatumFacts table[] = {
      {"NAD27", 4267, "North_American_Datum_1927", 6267, "Clarke 1866",
       "6378206.4", "294.978698213898", 7008},
      {"NAD83", 4269, "North_American_Datum_1983", 6269, "GRS 1980", "6378137",
       "298.257222101", 7019},
      {"WGS 72", 4322, "World_Geodetic_System_1972", 6322, "WGS 72", "6378135",
       "298.26", 7043},
      {"WGS 84", 4326, "WGS_1984", 6326, "WGS 84", "6378137", "298.257223563",
       7030}};
  return table[static_cast<int>(d)];
}

std::string authority(int code) {
  return "AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]";
}

} // namespace

int utm_epsg(Datum datum, int zone) {
  if (zone < 1 || zone > 60)
    return 0;
  switch (datum) {
  case Datum::Nad27:
    if (zone <= 22)
      return 26700 + zone;
    // Zones 59 and 60 have codes outside the main run: 3370 and 3371 here, 3372 and 3373 on NAD83.
    // Zones between the runs give 0.
    return zone >= 59 ? 3370 + zone - 59 : 0;
  case Datum::Nad83:
    if (zone <= 23)
      return 26900 + zone;
    return zone >= 59 ? 3372 + zone - 59 : 0;
  case Datum::Wgs72:
    return 32200 + zone;
  case Datum::Wgs84:
    return 32600 + zone;
  }
  return 0;
}

std::string crs_name(const ExternalReference &system) {
  return std::string(facts(system.datum).geographic) + " / UTM zone " +
         std::to_string(system.zone) + "N";
}

std::string crs_wkt(const ExternalReference &system) {
  const DatumFacts &f = facts(system.datum);
  // Zones are 6 degrees wide, counted from 180 west: zone 1 gives -177, zone 12 gives -111.
  const int central_meridian = system.zone * 6 - 183;
  return "PROJCS[\"" + crs_name(system) + "\",GEOGCS[\"" + f.geographic +
         "\",DATUM[\"" + f.datum + "\",SPHEROID[\"" + f.ellipsoid + "\"," +
         f.semi_major + "," + f.inverse_flattening + "," +
         authority(f.ellipsoid_epsg) + "]," + authority(f.datum_epsg) +
         "],PRIMEM[\"Greenwich\",0," + authority(8901) +
         "],UNIT[\"degree\",0.0174532925199433," + authority(9122) + "]," +
         authority(f.geographic_epsg) +
         "],PROJECTION[\"Transverse_Mercator\"],"
         "PARAMETER[\"latitude_of_origin\",0],"
         "PARAMETER[\"central_meridian\"," +
         std::to_string(central_meridian) +
         "],PARAMETER[\"scale_factor\",0.9996],"
         "PARAMETER[\"false_easting\",500000],"
         "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1," +
         authority(9001) +
         "],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]," +
         authority(utm_epsg(system.datum, system.zone)) + "]";
}

} // namespace georef
