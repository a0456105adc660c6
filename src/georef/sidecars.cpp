#include "georef/sidecars.h"

#include "georef/crs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace georef {

std::string shortest(double v) {
  char text[32];
  // Whole numbers below 10^15 as GIS files show them, without an exponent.
  if (v > -1e15 && v < 1e15 && v == std::trunc(v)) {
    std::snprintf(text, sizeof text, "%.0f", v);
    return v == 0 ? "0" : text;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v)
      break;
  }
  // Negative zero reads back as zero, but "-0" would look like a fault.
  return v == 0 ? "0" : text;
}

// Text with XML's five special characters written as entities.
std::string xml_escaped(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '"':
      out += "&quot;";
      break;
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string world_file(const Placement &p) {
  return shortest(p.cell_width) + "\n0\n0\n" + shortest(-p.cell_height) + "\n" +
         shortest(p.centre_x()) + "\n" + shortest(p.centre_y()) + "\n";
}

std::string aux_xml(const Placement &p) {
  return "<PAMDataset>\n  <SRS>" + xml_escaped(crs_wkt(p.system)) +
         "</SRS>\n  <GeoTransform>" + shortest(p.left) + ", " +
         shortest(p.cell_width) + ", 0, " + shortest(p.top) + ", 0, " +
         shortest(-p.cell_height) + "</GeoTransform>\n</PAMDataset>\n";
}

std::string prj(const Placement &p) { return crs_wkt(p.system) + "\n"; }

} // namespace georef
