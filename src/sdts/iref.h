// The internal spatial reference module (IREF): how the internal
// coordinates scale to ground, and the cells' spacing.
#ifndef VALDOREN_SDTS_IREF_H
#define VALDOREN_SDTS_IREF_H

#include <istream>
#include <string>

namespace sdts {

struct Iref {
  double sfax = 1, sfay = 1; // internal to ground: x = SFAX * X + XORG
  double xorg = 0, yorg = 0;
  double xhrs = 0, yhrs = 0; // the cell spacing in ground units
};

// The IREF field of the module's first data record; stops naming `shown`
// when it cannot be read, throws Unreadable (sdts/first_record.h) when the
// stream cannot.
Iref read_iref(std::istream &module, const std::string &shown);

} // namespace sdts

#endif
