#include "sdts/rsdf.h"

#include "io/errors.h"
#include "sdts/first_record.h"

namespace sdts {

Rsdf read_rsdf(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  // The raster's own record names the corner its rows and columns start
  // from; the cell address is the top-left one only for "TL".
  if (r.choose("RSDF", false) && r.has("SCOR") && r.text("SCOR") != "TL")
    fatal(r.name(), "the raster starts at corner \"" + r.text("SCOR") +
                        "\", not at the top left (TL)");
  r.choose("SADR");
  Rsdf d;
  d.x = r.real("X");
  d.y = r.real("Y");
  return d;
}

} // namespace sdts
