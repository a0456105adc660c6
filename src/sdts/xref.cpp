#include "sdts/xref.h"

#include "io/errors.h"
#include "sdts/first_record.h"

namespace sdts {

Xref read_xref(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  r.choose("XREF");
  // Taken whole, as GDAL compares it: " UTM" is no UTM to GDAL.
  const std::string &system = r.code("RSNM");
  if (system != "UTM")
    fatal(r.name(),
          "reference system \"" + system + "\" is not handled (only UTM is)");
  Xref x;
  x.datum = r.code("HDAT");
  x.zone = r.integer("ZONE");
  return x;
}

} // namespace sdts
