#include "georef/reference.h"

#include "georef/crs.h"
#include "georef/sidecars.h"
#include "io/files.h"
#include "io/platform/platform.h"
#include "iso8211/module.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>

namespace georef {

namespace {

// The extent of a UTM north zone's grid, in metres: eastings from 0 to a
// million (the central meridian at 500,000), northings from the equator.
constexpr double zone_width = 1e6;
constexpr double zone_height = 1e7;

std::string trimmed(const std::string &s) {
  const std::size_t from = s.find_first_not_of(' ');
  if (from == std::string::npos)
    return std::string();
  return s.substr(from, s.find_last_not_of(' ') + 1 - from);
}

// The first records of a module, as far as one read of them goes: the DDR
// and the first data record hold at most 99,999 bytes each.
constexpr std::size_t most_read = 2 * 99999;

[[noreturn]] void unreadable(const std::string &name, const char *doing,
                             int error) {
  throw Unreadable(failure_text(name, doing, error));
}

// The bytes of a module are read in pieces of this size.
constexpr std::size_t piece_bytes = 16384;

void append(std::string &bytes, const char *piece, std::size_t n,
            const std::string &name) {
  try {
    bytes.append(piece, n);
  } catch (const std::bad_alloc &) {
    unreadable(name, "cannot be read", ENOMEM);
  }
}

// The module's first bytes, through one descriptor opened here: a module
// that is not there (a link to nothing) or no file is the transfer's fault;
// any other refusal, and any failed read, is the system's.
std::string first_bytes(const std::string &path, const std::string &name) {
  Descriptor fd(platform::open_for_reading(path.c_str()));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP)
      fatal(name, "cannot open", error);
    unreadable(name, "cannot open", error);
  }
  platform::FileStatus info;
  if (!platform::status_of(fd.get(), info))
    unreadable(name, "cannot open", errno);
  if (info.kind == platform::FileStatus::Kind::folder)
    fatal(name, "cannot open: is a directory");
  if (info.kind != platform::FileStatus::Kind::regular)
    fatal(name, "cannot open: not a regular file");
  // A piece at a time: a module is far shorter than the most read.
  std::string bytes;
  char piece[piece_bytes];
  for (;;) {
    const std::size_t left = most_read - bytes.size();
    const ssize_t n = platform::read_some(
        fd.get(), piece, left < sizeof piece ? left : sizeof piece);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      unreadable(name, "cannot be read", errno);
    if (n == 0)
      break;
    append(bytes, piece, static_cast<std::size_t>(n), name);
  }
  return bytes;
}

// The same from a stream already open. Its buffer's Stop (an archive found
// damaged as it is read) is no fault of the module's own.
std::string first_bytes(std::istream &in, const std::string &name) {
  std::string bytes;
  char piece[piece_bytes];
  for (;;) {
    const std::size_t left = most_read - bytes.size();
    std::streamsize got = 0;
    try {
      got = in.rdbuf()->sgetn(piece,
                              static_cast<std::streamsize>(
                                  left < sizeof piece ? left : sizeof piece));
    } catch (const Stop &stop) {
      throw Unreadable(stop.what());
    }
    if (got <= 0)
      break;
    append(bytes, piece, static_cast<std::size_t>(got), name);
  }
  return bytes;
}

// The module's first data record; its values are read from one field at a
// time, the one chosen last.
class FirstRecord {
public:
  FirstRecord(const std::string &path, const std::string &shown)
      : FirstRecord(Read{first_bytes(path, shown.empty() ? path : shown),
                         shown.empty() ? path : shown}) {}
  FirstRecord(std::istream &in, const std::string &shown)
      : FirstRecord(Read{first_bytes(in, shown), shown}) {}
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
  // The characters as they stand, for codes that GDAL compares whole.
  const std::string &code(const char *label) const {
    return subfield(label).text;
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
  // The module's first bytes, and its name.
  struct Read {
    std::string bytes, name;
  };
  explicit FirstRecord(const Read &read)
      : bytes_(read.bytes), module_(bytes_, read.name) {
    if (!module_.next(record_))
      fatal(module_.path(), "holds no data record");
  }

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

  std::istringstream bytes_;
  iso8211::Module module_;
  std::string tag_;
  iso8211::Record record_;
  const iso8211::Field *field_ = nullptr;
};

InternalReference iref_of(FirstRecord &r) {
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
  if (i.xhrs > zone_width || i.yhrs > zone_width)
    fatal(r.name(), "the cell spacing (XHRS, YHRS) is wider than a UTM zone's "
                    "grid (" +
                        shortest(zone_width) + " m)");
  return i;
}

RasterDefinition rsdf_of(FirstRecord &r) {
  // The raster's own record names the corner its rows and columns start
  // from; the cell address is the top-left one only for "TL".
  if (r.choose("RSDF", false) && r.has("SCOR") && r.text("SCOR") != "TL")
    fatal(r.name(), "the raster starts at corner \"" + r.text("SCOR") +
                        "\", not at the top left (TL)");
  r.choose("SADR");
  RasterDefinition d;
  d.x = r.real("X");
  d.y = r.real("Y");
  return d;
}

ExternalReference xref_of(FirstRecord &r) {
  r.choose("XREF");
  // The codes are taken whole, as GDAL compares them: "NAS " is no NAS to
  // GDAL, which would place the image on another datum.
  const std::string &system = r.code("RSNM");
  if (system != "UTM")
    fatal(r.name(),
          "reference system \"" + system + "\" is not handled (only UTM is)");
  // The datums that both the raster profile and GDAL read the same way.
  // The profile's WGA and WGB (WGS 60 and 66) GDAL reads as WGS 84.
  const std::string &datum = r.code("HDAT");
  ExternalReference x;
  if (datum == "NAS")
    x.datum = Datum::Nad27;
  else if (datum == "NAX")
    x.datum = Datum::Nad83;
  else if (datum == "WGC")
    x.datum = Datum::Wgs72;
  else if (datum == "WGE")
    x.datum = Datum::Wgs84;
  else
    fatal(r.name(), "horizontal datum \"" + datum +
                        "\" is not handled (NAS, NAX, WGC or WGE are)");
  const long zone = r.integer("ZONE");
  if (zone < 1 || zone > 60)
    fatal(r.name(), "UTM zone " + std::to_string(zone) + " is not 1 to 60");
  x.zone = static_cast<int>(zone);
  if (utm_epsg(x.datum, x.zone) == 0)
    fatal(r.name(), "UTM zone " + std::to_string(zone) + " on datum " + datum +
                        " has no EPSG code");
  return x;
}

CellPoint cell_point_of(FirstRecord &r) {
  r.choose("LDEF");
  // As GDAL reads it: either code in any letter case, nothing else. GDAL
  // takes any other value for the centre, which may be a cell off.
  std::string point = r.code("INTR");
  for (char &c : point)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (point == "CE")
    return CellPoint::Centre;
  if (point == "TL")
    return CellPoint::TopLeft;
  fatal(r.name(), "the cells' reference point (INTR) \"" + r.code("INTR") +
                      "\" is neither CE (the centre) nor TL (the top-left "
                      "corner)");
}

} // namespace

InternalReference read_iref(const std::string &path, const std::string &shown) {
  FirstRecord r(path, shown);
  return iref_of(r);
}
InternalReference read_iref(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  return iref_of(r);
}

RasterDefinition read_rsdf(const std::string &path, const std::string &shown) {
  FirstRecord r(path, shown);
  return rsdf_of(r);
}
RasterDefinition read_rsdf(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  return rsdf_of(r);
}

ExternalReference read_xref(const std::string &path, const std::string &shown) {
  FirstRecord r(path, shown);
  return xref_of(r);
}
ExternalReference read_xref(std::istream &module, const std::string &shown) {
  FirstRecord r(module, shown);
  return xref_of(r);
}

CellPoint read_cell_point(const std::string &ldef_path,
                          const std::string &shown) {
  FirstRecord r(ldef_path, shown);
  return cell_point_of(r);
}
CellPoint read_cell_point(std::istream &ldef, const std::string &shown) {
  FirstRecord r(ldef, shown);
  return cell_point_of(r);
}

Placement place(const InternalReference &iref, const RasterDefinition &rsdf,
                CellPoint point, const ExternalReference &xref,
                const std::string &rsdf_path) {
  Placement p;
  p.cell_width = iref.xhrs;
  p.cell_height = iref.yhrs;
  const bool centre = point == CellPoint::Centre;
  p.left = iref.sfax * rsdf.x + iref.xorg - (centre ? iref.xhrs / 2 : 0);
  p.top = iref.sfay * rsdf.y + iref.yorg + (centre ? iref.yhrs / 2 : 0);
  p.system = xref;
  if (!std::isfinite(p.left) || !std::isfinite(p.top) ||
      !std::isfinite(p.centre_x()) || !std::isfinite(p.centre_y()))
    fatal(rsdf_path, "the top-left cell's address lies at no finite position");
  // A north zone's grid: no coordinate of it lies outside these.
  if (p.left < 0 || p.left > zone_width || p.top < 0 || p.top > zone_height)
    fatal(rsdf_path, "the top-left corner (" + shortest(p.left) + ", " +
                         shortest(p.top) + ") lies off UTM zone " +
                         std::to_string(xref.zone) + "'s grid (easting 0 to " +
                         shortest(zone_width) + ", northing 0 to " +
                         shortest(zone_height) + ")");
  return p;
}

} // namespace georef
