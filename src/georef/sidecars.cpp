#include "georef/sidecars.h"

#include "georef/crs.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace georef {

std::string shortest(double v) {
  // Negative zero reads back as zero, but "-0" would look like a fault.
  if (v == 0)
    return "0";
  char text[32];
  // Whole numbers below 10^15 as GIS files show them, without an exponent.
  if (v > -1e15 && v < 1e15 && v == std::trunc(v)) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(v));
    return std::string(text, r.ptr);
  }
  // printf's %g in the fewest digits that strtod reads back as the same
  // double, by to_chars, which writes the digits printf writes. The search
  // starts at one digit: a strtod that misrounds (MinGW's) may take fewer
  // digits than the shortest form back to the double, and the texts must
  // stay as that reader made them.
  for (int digits = 1;; ++digits) {
    const std::to_chars_result r = std::to_chars(
        text, text + sizeof text - 1, v, std::chars_format::general, digits);
    *r.ptr = '\0';
    if (digits >= 17 || std::strtod(text, nullptr) == v)
      return std::string(text, r.ptr);
  }
}

// Text with the characters XML sets apart written as entities, the runs
// between them appended whole.
std::string xml_escaped(const std::string &s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::size_t from = 0;
  for (std::size_t at = 0; at < s.size(); ++at) {
    std::string_view entity;
    switch (s[at]) {
    case '"':
      entity = "&quot;";
      break;
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    default:
      continue;
    }
    out.append(s.data() + from, at - from).append(entity.data(), entity.size());
    from = at + 1;
  }
  return out.append(s.data() + from, s.size() - from);
}

std::string world_file(const Placement &p) {
  return shortest(p.cell_width) + "\n0\n0\n" + shortest(-p.cell_height) + "\n" +
         shortest(p.centre_x()) + "\n" + shortest(p.centre_y()) + "\n";
}

std::string aux_xml(const Placement &p) {
  // Rows run down while y grows up, hence the negative height; the zeros mean no rotation.
  return "<PAMDataset>\n  <SRS>" + xml_escaped(crs_wkt(p.system)) +
         "</SRS>\n  <GeoTransform>" + shortest(p.left) + ", " +
         shortest(p.cell_width) + ", 0, " + shortest(p.top) + ", 0, " +
         shortest(-p.cell_height) + "</GeoTransform>\n</PAMDataset>\n";
}

std::string prj(const Placement &p) { return crs_wkt(p.system) + "\n"; }

} // namespace georef
