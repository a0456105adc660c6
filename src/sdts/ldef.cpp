/*
 * Copies INTR untrimmed from the LDEF field, so padding spaces reach the caller.
 */
#include "sdts/ldef.h"

#include "sdts/first_record.h"

namespace sdts {

Ldef read_ldef(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  r.choose("LDEF");
  Ldef l;
  l.intr = r.code("INTR");
  return l;
}

} // namespace sdts
