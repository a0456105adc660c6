#include "georef/reference.h"

#include "georef/crs.h"
#include "io/errors.h"
#include "iso8211/module.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace georef {

namespace {

std::string trimmed(const std::string &s) {
  const std::size_t from = s.find_first_not_of(' ');
  if (from == std::string::npos)
    return std::string();
  return s.substr(from, s.find_last_not_of(' ') + 1 - from);
}

// The module's first data record; its values are read from one field at a
// time, the one chosen last.
class FirstRecord {
public:
  FirstRecord(const std::string &path, const std::string &shown)
      : module_(path, shown) {
    if (!module_.next(record_))
      fatal(module_.path(), "holds no data record");
  }
  const std::string &name() const { return module_.path(); }

  // Chooses the field of that tag; `needed`: stop when there is none.
  bool choose(const char *tag, bool needed = true) {
    tag_ = tag;
    field_ = record_.find(tag);
    if (!field_ && needed)
      fatal(module_.path(),
            std::string("data record 1 has no ") + tag + " field");
    return field_ != nullptr;
  }

  const iso8211::Subfield &subfield(const char *label) const {
    const iso8211::Subfield *s = field_->find(label);
    if (!s)
      fatal(module_.path(), tag_ + " field has no " + label + " subfield");
    return *s;
  }
  bool has(const char *label) const { return field_->find(label) != nullptr; }

  std::string text(const char *label) const {
    return trimmed(subfield(label).text);
  }

  // A real as text ("30.00000000") or a binary integer.
  double real(const char *label) const {
    return number<double>(
        label, "a finite number", [](const char *t, char **end) {
          const double v = std::strtod(t, end);
          return std::isfinite(v) ? v : throw std::range_error("not finite");
        });
  }

  long integer(const char *label) const {
    return number<long>(label, "an integer", [](const char *t, char **end) {
      return std::strtol(t, end, 10);
    });
  }

private:
  // The subfield as a binary integer, or its text read whole by `parse`;
  // anything else stops, saying what the value should have been.
  template <typename T, typename Parse>
  T number(const char *label, const char *should_be, Parse parse) const {
    const iso8211::Subfield &s = subfield(label);
    if (s.defn->type == 'B')
      return static_cast<T>(s.binary);
    const std::string t = trimmed(s.text);
    char *end = nullptr;
    errno = 0;
    try {
      const T v = parse(t.c_str(), &end);
      if (!t.empty() && *end == '\0' && errno != ERANGE)
        return v;
    } catch (const std::range_error &) {
    }
    fatal(module_.path(),
          tag_ + " field's " + label + " \"" + t + "\" is not " + should_be);
  }

  iso8211::Module module_;
  std::string tag_;
  iso8211::Record record_;
  const iso8211::Field *field_ = nullptr;
};

} // namespace

InternalReference read_iref(const std::string &path, const std::string &shown) {
  FirstRecord r(path, shown);
  r.choose("IREF");
  InternalReference i;
  i.sfax = r.real("SFAX");
  i.sfay = r.real("SFAY");
  i.xorg = r.real("XORG");
  i.yorg = r.real("YORG");
  i.xhrs = r.real("XHRS");
  i.yhrs = r.real("YHRS");
  if (i.sfax == 0 || i.sfay == 0)
    fatal(r.name(), "a scale factor (SFAX, SFAY) is 0");
  if (!(i.xhrs > 0) || !(i.yhrs > 0))
    fatal(r.name(), "the cell spacing (XHRS, YHRS) is not positive");
  return i;
}

RasterDefinition read_rsdf(const std::string &path, const std::string &shown) {
  // The raster's own record names the corner its rows and columns start
  // from; the cell address is the top-left one only for "TL".
  FirstRecord r(path, shown);
  if (r.choose("RSDF", false) && r.has("SCOR") && r.text("SCOR") != "TL")
    fatal(r.name(), "the raster starts at corner \"" + r.text("SCOR") +
                        "\", not at the top left (TL)");
  r.choose("SADR");
  RasterDefinition d;
  d.x = r.real("X");
  d.y = r.real("Y");
  return d;
}

ExternalReference read_xref(const std::string &path, const std::string &shown) {
  FirstRecord r(path, shown);
  r.choose("XREF");
  const std::string system = r.text("RSNM");
  if (system != "UTM")
    fatal(r.name(),
          "reference system \"" + system + "\" is not handled (only UTM is)");
  const std::string datum = r.text("HDAT");
  ExternalReference x;
  if (datum == "NAS")
    x.datum = Datum::Nad27;
  else if (datum == "NAX")
    x.datum = Datum::Nad83;
  else if (datum == "WGA")
    x.datum = Datum::Wgs72;
  else if (datum == "WGE")
    x.datum = Datum::Wgs84;
  else
    fatal(r.name(), "horizontal datum \"" + datum +
                        "\" is not handled (NAS, NAX, WGA or WGE are)");
  const long zone = r.integer("ZONE");
  if (zone < 1 || zone > 60)
    fatal(r.name(), "UTM zone " + std::to_string(zone) + " is not 1 to 60");
  x.zone = static_cast<int>(zone);
  if (utm_epsg(x.datum, x.zone) == 0)
    fatal(r.name(), "UTM zone " + std::to_string(zone) + " on datum " + datum +
                        " has no EPSG code");
  return x;
}

Placement place(const InternalReference &iref, const RasterDefinition &rsdf,
                const ExternalReference &xref, const std::string &rsdf_path) {
  Placement p;
  p.cell_width = iref.xhrs;
  p.cell_height = iref.yhrs;
  p.left = iref.sfax * rsdf.x + iref.xorg - iref.xhrs / 2;
  p.top = iref.sfay * rsdf.y + iref.yorg + iref.yhrs / 2;
  p.system = xref;
  if (!std::isfinite(p.left) || !std::isfinite(p.top) ||
      !std::isfinite(p.centre_x()) || !std::isfinite(p.centre_y()))
    fatal(rsdf_path, "the top-left cell's address lies at no finite position");
  return p;
}

} // namespace georef
