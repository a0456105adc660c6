/*
 * Turns a UTM north zone and its datum into an EPSG code, a display name and one line of WKT. The
 * datum picks a row of constants that the name and the WKT both draw on, and the WKT closes with
 * the code utm_epsg gives. Since crs_wkt writes that code unchecked, a zone without one has to be
 * refused beforehand, as xref_of does in reference.cpp.
 */
#include "georef/crs.h"

#include <charconv>

namespace georef {

namespace {

struct DatumFacts {
  const char *geographic; // the geographic system's name
  int geographic_epsg;
  const char *datum;
  int datum_epsg;
  const char *ellipsoid;
  // Kept as text, so the WKT carries exactly these digits with no rounding through a double.
  const char *semi_major;
  const char *inverse_flattening;
  int ellipsoid_epsg;
};

// The row is found by the enumerator's value, so the rows must stay in the order of Datum.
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

// ,AUTHORITY["EPSG","code"]] closing the node it stands in.
void close_with_authority(std::string &wkt, int code) {
  // An int takes at most 11 characters, so to_chars cannot run out of room. It writes no
  // terminator, hence the append up to r.ptr.
  char digits[16];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, code);
  wkt.append(",AUTHORITY[\"EPSG\",\"").append(digits, r.ptr).append("\"]]");
}

} // namespace

int utm_epsg(Datum datum, int zone) {
  if (zone < 1 || zone > 60)
    return 0;
  switch (datum) {
  case Datum::Nad27:
    if (zone <= 22)
      return 26700 + zone;
    // Zones 59 and 60 stand apart from the main run, as 3370 and 3371.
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
  // Zones are 6 degrees wide: zone 12 gives 72 - 183 = -111.
  const int central_meridian = system.zone * 6 - 183;
  std::string wkt;
  wkt.reserve(640);
  wkt.append("PROJCS[\"")
      .append(crs_name(system))
      .append("\",GEOGCS[\"")
      .append(f.geographic)
      .append("\",DATUM[\"")
      .append(f.datum)
      .append("\",SPHEROID[\"")
      .append(f.ellipsoid)
      .append("\",")
      .append(f.semi_major)
      .append(",")
      .append(f.inverse_flattening);
  // Nodes close from the inside out: the spheroid, then the datum. The geographic system stays
  // open until its prime meridian and unit are written.
  close_with_authority(wkt, f.ellipsoid_epsg);
  close_with_authority(wkt, f.datum_epsg);
  wkt.append(",PRIMEM[\"Greenwich\",0");
  close_with_authority(wkt, 8901);
  wkt.append(",UNIT[\"degree\",0.0174532925199433");
  close_with_authority(wkt, 9122);
  close_with_authority(wkt, f.geographic_epsg);
  wkt.append(",PROJECTION[\"Transverse_Mercator\"],"
             "PARAMETER[\"latitude_of_origin\",0],"
             "PARAMETER[\"central_meridian\",")
      .append(std::to_string(central_meridian))
      .append("],PARAMETER[\"scale_factor\",0.9996],"
              "PARAMETER[\"false_easting\",500000],"
              "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1");
  close_with_authority(wkt, 9001);
  wkt.append(",AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]");
  close_with_authority(wkt, utm_epsg(system.datum, system.zone));
  return wkt;
}

} // namespace georef
