// The first data record of a small SDTS module (IREF, RSDF, XREF, LDEF and
// their like), read from its stream over the ISO 8211 reader, its values
// taken one field at a time.
#ifndef VALDOREN_SDTS_FIRST_RECORD_H
#define VALDOREN_SDTS_FIRST_RECORD_H

#include "io/errors.h"
#include "iso8211/module.h"

#include <istream>
#include <string>

namespace sdts {

// `s` without the spaces that pad it on either side.
std::string trimmed(const std::string &s);

// What std::strtod reads from `text`, `end` set as it sets it.
double real_value(const char *text, char **end);

// A module the system would not let us read (no permission, no descriptor
// or memory left, an input error), or a stream found damaged on the way (an
// archive's member): no fault of the transfer, so it fails the run instead
// of leaving the image without what the module gives.
class Unreadable : public Stop {
public:
  explicit Unreadable(const std::string &message) : Stop(message) {}
};

class FirstRecord {
public:
  // Reads the module's first records whole from `in` (a module is small,
  // and an archive's member is checked to its end before any of it is
  // used) and then its DDR and first data record. A module that is damaged
  // or has no data record stops naming `shown`; a stream that cannot be
  // read, or whose buffer throws a Stop, throws Unreadable.
  FirstRecord(std::istream &in, const std::string &shown);
  FirstRecord(const FirstRecord &) = delete;
  FirstRecord &operator=(const FirstRecord &) = delete;

  const std::string &name() const { return module_.path(); }

  // Chooses the field of that tag; `needed`: stop when there is none.
  bool choose(const char *tag, bool needed = true);
  bool has(const char *label) const;

  // The subfield's characters without the spaces about them.
  std::string text(const char *label) const;
  // The characters as they stand, for codes compared whole.
  const std::string &code(const char *label) const;
  // A real as text ("30.00000000") or a binary integer; stops when it is
  // neither, or not finite.
  double real(const char *label) const;
  // An integer as text or binary.
  long integer(const char *label) const;

private:
  struct Read;
  explicit FirstRecord(Read read);
  const iso8211::Subfield &subfield(const char *label) const;
  template <typename T, typename Parse>
  T number(const char *label, const char *should_be, Parse parse) const;

  std::string bytes_; // the module's first records, which module_ reads
  iso8211::Module module_;
  std::string tag_;
  iso8211::Record record_;
  const iso8211::Field *field_ = nullptr;
};

} // namespace sdts

#endif
