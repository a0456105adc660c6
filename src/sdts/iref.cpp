/*
 * Copies six reals from the chosen IREF field; a missing one stops, so no default of Iref is
 * returned.
 */
#include "sdts/iref.h"

#include "sdts/first_record.h"

namespace sdts {

Iref read_iref(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  r.choose("IREF");
  Iref i;
  i.sfax = r.real("SFAX");
  i.sfay = r.real("SFAY");
  i.xorg = r.real("XORG");
  i.yorg = r.real("YORG");
  i.xhrs = r.real("XHRS");
  i.yhrs = r.real("YHRS");
  return i;
}

} // namespace sdts
