#include "app/transfer.h"

#include "io/errors.h"
#include "io/files.h"
#include "io/paths.h"
#include "io/platform/platform.h"
#include "sdts/cel0.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

const ReferenceKind reference_kinds[3] = {{"IREF", &ReferenceModules::iref},
                                          {"RSDF", &ReferenceModules::rsdf},
                                          {"XREF", &ReferenceModules::xref}};

namespace {

// The kinds of module a run reads: an archive keeps them in memory as it
// is listed. The reference modules are small. A kind read for what goes
// beside the image comes here, and in its own table (reference_kinds).
const char *const kinds_read[] = {"ldef", "cel0", "iref", "rsdf",
                                  "xref", "ddsh", "ddom", "iden"};

// The names in `folder` ("" is the working folder), sorted; the error
// number when it cannot be listed.
int list_folder(const std::string &folder, std::vector<std::string> &names) {
  if (!platform::list_folder(folder.empty() ? "." : folder.c_str(), names))
    return errno;
  std::sort(names.begin(), names.end());
  return 0;
}

[[noreturn]] void unreadable_folder(const std::string &shown, int error) {
  fatal(shown, "cannot read the folder", error);
}

std::string listed(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names)
    s += (s.empty() ? "" : ", ") + n;
  return s;
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Where an archive's member sits in its tree, when it is a module there: at
// the top or in one folder. An absolute name or one that climbs out with
// ".." is outside the tree: never a module, only a name.
struct Place {
  bool module = false;
  std::string folder; // "" at the top
  ModuleName name;
};

Place place_of(std::string name) {
  Place p;
  // Repeated, so "././sub/1107LDEF.DDF" also ends up in the folder "sub".
  while (name.compare(0, 2, "./") == 0)
    name.erase(0, 2);
  if (name.empty() || name[0] == '/')
    return p;
  const std::size_t slash = name.find('/');
  const std::size_t last = name.rfind('/');
  // The two are equal when there is no slash (both npos) or exactly one. "a/b/1107LDEF.DDF" gives
  // 1 and 3 and is passed over.
  if (slash != last)
    return p; // deeper than one folder
  const std::string folder =
      slash == std::string::npos ? "" : name.substr(0, slash);
  const std::string base =
      slash == std::string::npos ? name : name.substr(slash + 1);
  if (folder == ".." || !module_name(base, p.name))
    return p;
  p.module = true;
  p.folder = folder;
  return p;
}

} // namespace

// Splits "1107LDEF.DDF" into the prefix "1107", case kept, and the kind "ldef", lowered because it
// serves as a map key. The length is tested first, which keeps the substr calls in range; `parts`
// is untouched when the name does not fit.
bool module_name(const std::string &name, ModuleName &parts) {
  if (name.size() != 12 || lower(name.substr(8)) != ".ddf")
    return false;
  parts.prefix = name.substr(0, 4);
  parts.kind = lower(name.substr(4, 4));
  return true;
}

std::unique_ptr<Transfer> Transfer::find(const std::string &given) {
  // A file given alone may be an archive, told by its content; "-"
  // (standard input), a pipe or a FIFO can only be one.
  const bool standard_input = names_standard_input(given);
  platform::FileStatus info;
  const bool found =
      !standard_input && platform::status_of_path(given.c_str(), info);
  const bool folder = found && info.kind == platform::FileStatus::Kind::folder;
  if ((standard_input || found) && !folder)
    if (std::unique_ptr<Transfer> packed =
            open_archive(given, program_limits()))
      return packed;
  // A folder's status is in hand; anything else is asked again, for the
  // reason a name leads nowhere or for what the archive's reading left.
  if (!folder && !platform::status_of_path(given.c_str(), info))
    fatal(given, "", errno);
  std::unique_ptr<Transfer> t(new Transfer);
  t->given_ = given;
  std::string prefix; // as written; empty: whatever the folder holds
  if (info.kind == platform::FileStatus::Kind::folder) {
    t->folder_ = given;
  } else {
    t->folder_ = folder_of(given);
    ModuleName named;
    if (!module_name(name_of(given), named))
      fatal(given,
            "not an archive nor a module of an SDTS transfer (a tar or zip "
            "archive, or a name like xxxxCATD.DDF)");
    prefix = named.prefix;
  }
  if (const int error = t->list())
    unreadable_folder(given, error);

  if (prefix.empty()) {
    std::vector<std::string> prefixes;
    for (const std::string &n : t->names_) {
      ModuleName m;
      if (!module_name(n, m) || m.kind != "ldef")
        continue;
      bool seen = false;
      for (const std::string &p : prefixes)
        seen = seen || lower(p) == lower(m.prefix);
      if (!seen)
        prefixes.push_back(m.prefix);
    }
    if (prefixes.empty())
      fatal(given, "no LDEF module xxxxLDEF.DDF (in any letter case)");
    if (prefixes.size() > 1)
      fatal(given, "more than one transfer (" + listed(prefixes) +
                       "): name one of its modules");
    prefix = prefixes[0];
  }
  t->index(prefix);
  t->ldef_ = join(t->folder_, t->only_module("ldef", prefix));
  t->cel0_ = join(t->folder_, t->only_module("cel0", prefix));
  t->prefix_ = name_of(t->ldef_).substr(0, 4);
  return t;
}

// Nothing is looked up or checked here. given_ stays empty, and prefix_ does too when the LDEF
// file's name does not fit the pattern; reference_modules() and inputs() both test for that.
std::unique_ptr<Transfer> Transfer::of_modules(const std::string &ldef,
                                               const std::string &cel0) {
  std::unique_ptr<Transfer> t(new Transfer);
  t->ldef_ = ldef;
  t->cel0_ = cel0;
  t->folder_ = folder_of(ldef);
  ModuleName named;
  if (module_name(name_of(ldef), named) && named.kind == "ldef")
    t->prefix_ = named.prefix;
  return t;
}

// Lists the folder on the first call and remembers the outcome, an error included, so later
// callers work from the same names. The index is built here only if prefix_ is already known, as
// after of_modules().
int Transfer::list() const {
  if (!listed_) {
    listed_ = true;
    list_error_ = list_folder(folder_, names_);
    if (list_error_ == 0 && !prefix_.empty())
      index(prefix_);
  }
  return list_error_;
}

// Keeps every match instead of the first: with prefix "abcd", both "abcdIREF.DDF" and
// "ABCDiref.ddf" go under "iref", and the callers decide what a duplicate means.
void Transfer::index(const std::string &prefix) const {
  modules_.clear();
  for (const std::string &n : names_) {
    ModuleName m;
    if (module_name(n, m) && lower(m.prefix) == lower(prefix))
      modules_[m.kind].push_back(n);
  }
}

std::string Transfer::only_module(const std::string &kind,
                                  const std::string &prefix) const {
  const auto at = modules_.find(kind);
  const std::string label = upper(kind);
  if (at == modules_.end())
    fatal(given_, "no " + label + " module " + prefix + label +
                      ".DDF (in any letter case)");
  if (at->second.size() > 1)
    fatal(given_, "more than one " + label + " module: " + listed(at->second));
  return at->second[0];
}

ArchiveReader::Limits Transfer::program_limits() {
  ArchiveReader::Limits limits;
  // A record's length has five digits: the DDR and a raster's most rows,
  // each record as long as that.
  limits.largest_member =
      (1 + std::uint64_t{INT16_MAX}) * std::uint64_t{iso8211::longest_record};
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

std::unique_ptr<Transfer>
Transfer::open_archive(const std::string &path,
                       const ArchiveReader::Limits &limits) {
  // Only the names of members that may be modules are kept.
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(
      path,
      [](const std::string &name) {
        const Place p = place_of(name);
        if (!p.module)
          return ArchiveReader::Interest::None;
        for (const char *kind : kinds_read)
          if (p.name.kind == kind)
            return ArchiveReader::Interest::Kept;
        return ArchiveReader::Interest::Listed;
      },
      limits);
  if (!reader)
    return nullptr;
  // Still usable after the reader is moved into the Transfer below: the pointer changes hands, the
  // reader itself stays where it is.
  const std::string &shown = reader->shown();

  // The transfers inside: one for each folder and prefix with an LDEF.
  std::vector<std::string> transfers;
  std::string folder;
  std::string prefix;
  std::vector<Place> places;
  for (const ArchiveReader::Member &m : reader->members())
    places.push_back(place_of(m.name));
  for (const Place &p : places) {
    if (!p.module || p.name.kind != "ldef")
      continue;
    const std::string named =
        (p.folder.empty() ? "" : p.folder + "/") + p.name.prefix;
    // A second LDEF member for the same folder and prefix is no second transfer; member() reports
    // it later as a duplicate module.
    bool seen = false;
    for (const std::string &t : transfers)
      seen = seen || lower(t) == lower(named);
    if (seen)
      continue;
    transfers.push_back(named);
    folder = p.folder;
    prefix = lower(p.name.prefix);
  }
  if (transfers.empty())
    fatal(shown, "no transfer inside (no member xxxxLDEF.DDF at its top or "
                 "in one folder, in any letter case)");
  if (transfers.size() > 1)
    fatal(shown, "more than one transfer inside (" + listed(transfers) +
                     "): an archive must hold one");

  std::unique_ptr<Transfer> t(new Transfer);
  t->given_ = path;
  t->reader_ = std::move(reader);
  // places runs parallel to the reader's members, so the index stored is the member's own.
  for (std::size_t i = 0; i < places.size(); ++i)
    if (places[i].module && lower(places[i].name.prefix) == prefix &&
        places[i].folder == folder)
      t->members_[places[i].name.kind].push_back(i);
  // The entry is "1107" or "sub/1107"; its last four characters are the prefix as the archive
  // spells it.
  const std::string as_written = transfers[0].substr(transfers[0].size() - 4);
  t->prefix_ = as_written;
  // member() also stops on duplicates, so from here on LDEF and CEL0 are each present exactly
  // once, which job() relies on.
  for (const char *kind : {"LDEF", "CEL0"})
    if (t->member(kind) < 0)
      fatal(shown, std::string("no ") + kind + " module " + as_written + kind +
                       ".DDF inside (in any letter case)");
  return t;
}

// Accepts the kind in any case and gives -1 when it is absent.
long Transfer::member(const std::string &kind) const {
  const auto at = members_.find(lower(kind));
  if (at == members_.end())
    return -1;
  if (at->second.size() > 1) {
    std::vector<std::string> found;
    for (const std::size_t i : at->second)
      found.push_back(reader_->members()[i].name);
    fatal(reader_->shown(),
          "more than one " + kind + " module inside: " + listed(found));
  }
  return static_cast<long>(at->second[0]);
}

ModuleSource Transfer::module(const std::string &kind) const {
  const auto i = static_cast<std::size_t>(member(kind));
  return ModuleSource::stream(reader_->open_member(i),
                              reader_->shown() + "(" +
                                  reader_->members()[i].name + ")");
}

BatchJob Transfer::job() const {
  BatchJob job;
  if (!packed()) {
    job.ldef = ModuleSource::file(ldef_);
    job.cel0 = ModuleSource::file(cel0_);
    return job;
  }
  job.ldef = module("LDEF");
  job.cel0 = module("CEL0");
  return job;
}

ReferenceModules Transfer::reference_modules() const {
  ReferenceModules found;
  if (packed()) {
    // Told as for an unpacked transfer, so that the run's lines are the
    // same.
    const std::string &ldef =
        reader_->members()[static_cast<std::size_t>(member("LDEF"))].name;
    const std::string prefix = ldef.substr(ldef.size() - 12, 4);
    for (const ReferenceKind &kind : reference_kinds)
      if (member(kind.kind) < 0) {
        found.missing = std::string("no ") + kind.kind + " module " + prefix +
                        kind.kind +
                        ".DDF beside the LDEF module (in any letter "
                        "case)";
        return found;
      }
    found.ldef = module("LDEF");
    for (const ReferenceKind &kind : reference_kinds)
      found.*kind.module = module(kind.kind);
    return found;
  }
  if (prefix_.empty()) {
    found.missing = "the LDEF module's name " + name_of(ldef_) +
                    " has no transfer prefix (xxxxLDEF.DDF)";
    return found;
  }
  // The LDEF module was read from this folder: one that cannot be listed
  // is the system's refusal, not a transfer without its modules.
  if (const int error = list())
    unreadable_folder(ldef_, error);
  for (const ReferenceKind &kind : reference_kinds) {
    const auto at = modules_.find(lower(kind.kind));
    const std::vector<std::string> matches =
        at == modules_.end() ? std::vector<std::string>() : at->second;
    if (matches.size() != 1) {
      found = ReferenceModules();
      found.missing =
          (matches.empty() ? "no " : "more than one ") +
          std::string(kind.kind) + " module " + prefix_ + kind.kind +
          ".DDF beside the LDEF module" +
          (matches.empty() ? " (in any letter case)" : ": " + listed(matches));
      return found;
    }
    found.*kind.module = ModuleSource::file(join(folder_of(ldef_), matches[0]));
  }
  found.ldef = ModuleSource::file(ldef_);
  return found;
}

std::vector<Transfer::Input> Transfer::inputs() const {
  if (packed())
    // Standard input is found by its descriptor.
    return {
        {names_standard_input(given_) ? "/dev/stdin" : given_, "the archive"}};
  std::vector<Input> inputs = {{ldef_, "the LDEF module"},
                               {cel0_, "the CEL0 module"}};
  if (!given_.empty())
    inputs.push_back({given_, "the module given as the transfer"});
  if (prefix_.empty() || list() != 0)
    return inputs;
  for (const auto &kind : modules_)
    for (const std::string &name : kind.second)
      inputs.push_back(
          {join(folder_of(ldef_), name), "the transfer's module " + name});
  return inputs;
}

ModuleSource Transfer::find_module(const std::string &kind) const {
  if (packed()) {
    if (member(kind) < 0)
      return {};
    return module(kind);
  }
  std::string path;
  if (kind == "ldef")
    path = ldef_;
  else if (kind == "cel0")
    path = cel0_;
  else {
    if (prefix_.empty())
      return {};
    if (const int error = list())
      unreadable_folder(ldef_, error);
    const auto at = modules_.find(kind);
    if (at == modules_.end() || at->second.empty())
      return {};
    if (at->second.size() > 1)
      fatal(ldef_,
            "more than one " + upper(kind) + " module: " + listed(at->second));
    path = join(folder_of(ldef_), at->second[0]);
  }
  return ModuleSource::file(path);
}
