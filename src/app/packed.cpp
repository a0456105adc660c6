#include "app/packed.h"

#include "io/errors.h"
#include "io/paths.h"

#include "sdts/cel0.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Where a member sits in the archive's tree, when it is a module there.
struct Place {
  bool module = false;
  std::string folder; // "" at the top
  std::string prefix; // lower case
  std::string kind;   // lower case, e.g. "ldef"
};

// A module of a transfer: "xxxxKIND.DDF" at the top or in one folder, in
// any case. An absolute name or one that climbs out with ".." is outside
// the tree: never a module, only a name.
Place place_of(std::string name) {
  Place p;
  while (name.compare(0, 2, "./") == 0)
    name.erase(0, 2);
  if (name.empty() || name[0] == '/')
    return p;
  const std::size_t slash = name.find('/');
  const std::size_t last = name.rfind('/');
  if (slash != last)
    return p; // deeper than one folder
  const std::string folder =
      slash == std::string::npos ? "" : name.substr(0, slash);
  const std::string base =
      slash == std::string::npos ? name : name.substr(slash + 1);
  if (folder == ".." || base.size() != 12 || lower(base.substr(8)) != ".ddf")
    return p;
  p.module = true;
  p.folder = folder;
  p.prefix = lower(base.substr(0, 4));
  p.kind = lower(base.substr(4, 4));
  return p;
}

std::string listed(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names)
    s += (s.empty() ? "" : ", ") + n;
  return s;
}

} // namespace

ArchiveReader::Limits PackedTransfer::program_limits() {
  ArchiveReader::Limits limits;
  // A record's length has five digits: the DDR and a raster's most rows,
  // each record as long as that.
  limits.largest_member =
      (1 + std::uint64_t{INT16_MAX}) * std::uint64_t{longest_record};
  // The tests lower the decompression limit to reach it quickly; nothing
  // raises it.
  if (const char *lower = std::getenv("VALDOREN_TEST_DECOMPRESSION_LIMIT")) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(lower, &end, 10);
    if (errno == 0 && end != lower && *end == 0 && n < limits.content)
      limits.content = n;
  }
  return limits;
}

std::unique_ptr<PackedTransfer>
PackedTransfer::open(const std::string &path,
                     const std::vector<std::string> &kept,
                     const ArchiveReader::Limits &limits) {
  std::vector<std::string> kinds;
  for (const std::string &k : kept)
    kinds.push_back(lower(k));
  // Only the names of members that may be modules are kept.
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(
      path,
      [&kinds](const std::string &name) {
        const Place p = place_of(name);
        if (!p.module)
          return ArchiveReader::Interest::None;
        return std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end()
                   ? ArchiveReader::Interest::Kept
                   : ArchiveReader::Interest::Listed;
      },
      limits);
  if (!reader)
    return nullptr;
  const std::string &shown = reader->shown();

  // The transfers inside: one for each folder and prefix with an LDEF.
  std::vector<std::string> transfers;
  std::string folder;
  std::string prefix;
  std::vector<Place> places;
  for (const ArchiveReader::Member &m : reader->members())
    places.push_back(place_of(m.name));
  for (std::size_t i = 0; i < places.size(); ++i) {
    const Place &p = places[i];
    const std::string &name = reader->members()[i].name;
    if (p.kind != "ldef")
      continue;
    const std::string named = (p.folder.empty() ? "" : p.folder + "/") +
                              name.substr(name.size() - 12, 4);
    bool seen = false;
    for (const std::string &t : transfers)
      seen = seen || lower(t) == lower(named);
    if (seen)
      continue;
    transfers.push_back(named);
    folder = p.folder;
    prefix = p.prefix;
  }
  if (transfers.empty())
    fatal(shown, "no transfer inside (no member xxxxLDEF.DDF at its top or "
                 "in one folder, in any letter case)");
  if (transfers.size() > 1)
    fatal(shown, "more than one transfer inside (" + listed(transfers) +
                     "): an archive must hold one");

  std::unique_ptr<PackedTransfer> t(new PackedTransfer);
  t->archive_ = shown;
  t->reader_ = std::move(reader);
  for (const Place &p : places)
    t->kinds_.push_back(p.prefix == prefix && p.folder == folder ? p.kind : "");
  const std::string as_written = transfers[0].substr(transfers[0].size() - 4);
  for (const char *kind : {"LDEF", "CEL0"})
    if (!t->has(kind))
      fatal(shown, std::string("no ") + kind + " module " + as_written + kind +
                       ".DDF inside (in any letter case)");
  return t;
}

long PackedTransfer::find(const std::string &kind) const {
  const std::string wanted = lower(kind);
  std::vector<std::string> found;
  long at = -1;
  const auto &members = reader_->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (kinds_[i] == wanted) {
      found.push_back(members[i].name);
      at = static_cast<long>(i);
    }
  }
  if (found.size() > 1)
    fatal(archive_,
          "more than one " + kind + " module inside: " + listed(found));
  return at;
}

bool PackedTransfer::has(const std::string &kind) const {
  return find(kind) >= 0;
}

std::shared_ptr<std::istream>
PackedTransfer::module(const std::string &kind) const {
  return reader_->open_member(static_cast<std::size_t>(find(kind)));
}

std::string PackedTransfer::shown(const std::string &kind) const {
  return archive_ + "(" +
         reader_->members()[static_cast<std::size_t>(find(kind))].name + ")";
}

ReferenceModules PackedTransfer::reference_modules() {
  ReferenceModules found;
  // Told as for an unpacked transfer, so that the run's lines are the same.
  const std::string &ldef =
      reader_->members()[static_cast<std::size_t>(find("LDEF"))].name;
  const std::string prefix = ldef.substr(ldef.size() - 12, 4);
  for (const char *kind : {"IREF", "RSDF", "XREF"})
    if (!has(kind)) {
      found.missing = std::string("no ") + kind + " module " + prefix + kind +
                      ".DDF beside the LDEF module (in any letter case)";
      return found;
    }
  found.ldef_in = module("LDEF");
  found.ldef_shown = shown("LDEF");
  found.iref_in = module("IREF");
  found.iref_shown = shown("IREF");
  found.rsdf_in = module("RSDF");
  found.rsdf_shown = shown("RSDF");
  found.xref_in = module("XREF");
  found.xref_shown = shown("XREF");
  return found;
}

BatchJob PackedTransfer::job() {
  BatchJob job;
  job.ldef_in = module("LDEF");
  job.ldef_name = shown("LDEF");
  job.cel0_in = module("CEL0");
  job.cel0_name = shown("CEL0");
  return job;
}
