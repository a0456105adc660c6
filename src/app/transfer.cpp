#include "app/transfer.h"

#include "io/errors.h"
#include "io/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> folder_names(const std::string &folder,
                                      const std::string &shown) {
  DIR *d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d)
    fatal(shown,
          std::string("cannot read the folder: ") + std::strerror(errno));
  std::vector<std::string> names;
  errno = 0;
  while (const dirent *e = ::readdir(d)) {
    names.push_back(e->d_name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(d);
  if (error != 0)
    fatal(shown,
          std::string("cannot read the folder: ") + std::strerror(error));
  std::sort(names.begin(), names.end());
  return names;
}

// A transfer's module: four characters of prefix, then e.g. "LDEF.DDF".
bool is_module(const std::string &name, const std::string &kind) {
  return name.size() == 12 && lower(name.substr(4)) == kind;
}

std::string listed(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names)
    s += (s.empty() ? "" : ", ") + n;
  return s;
}

// The one module of a kind with the given prefix (lower case), or a stop.
std::string only_module(const std::vector<std::string> &names,
                        const std::string &prefix, const std::string &kind,
                        const std::string &label, const std::string &shown,
                        const std::string &wanted) {
  std::vector<std::string> found;
  for (const std::string &n : names)
    if (is_module(n, kind) && lower(n.substr(0, 4)) == prefix)
      found.push_back(n);
  if (found.empty())
    fatal(shown, "no " + label + " module " + wanted + " (in any letter case)");
  if (found.size() > 1)
    fatal(shown, "more than one " + label + " module: " + listed(found));
  return found[0];
}

} // namespace

BatchJob find_transfer(const std::string &transfer) {
  struct stat info;
  if (::stat(transfer.c_str(), &info) != 0)
    fatal(transfer, std::strerror(errno));
  std::string folder;
  std::string prefix; // as written; empty: whatever the folder holds
  if (S_ISDIR(info.st_mode)) {
    folder = transfer;
  } else {
    folder = folder_of(transfer);
    const std::string name = name_of(transfer);
    if (name.size() != 12 || lower(name.substr(8)) != ".ddf")
      fatal(transfer,
            "not an archive nor a module of an SDTS transfer (a tar or zip "
            "archive, or a name like xxxxCATD.DDF)");
    prefix = name.substr(0, 4);
  }
  const std::vector<std::string> names = folder_names(folder, transfer);

  if (prefix.empty()) {
    std::vector<std::string> prefixes;
    for (const std::string &n : names)
      if (is_module(n, "ldef.ddf")) {
        bool seen = false;
        for (const std::string &p : prefixes)
          seen = seen || lower(p) == lower(n.substr(0, 4));
        if (!seen)
          prefixes.push_back(n.substr(0, 4));
      }
    if (prefixes.empty())
      fatal(transfer, "no LDEF module xxxxLDEF.DDF (in any letter case)");
    if (prefixes.size() > 1)
      fatal(transfer, "more than one transfer (" + listed(prefixes) +
                          "): name one of its modules");
    prefix = prefixes[0];
  }
  const std::string key = lower(prefix);
  BatchJob job;
  job.ldef = join(folder, only_module(names, key, "ldef.ddf", "LDEF", transfer,
                                      prefix + "LDEF.DDF"));
  job.cel0 = join(folder, only_module(names, key, "cel0.ddf", "CEL0", transfer,
                                      prefix + "CEL0.DDF"));
  return job;
}

ReferenceModules find_reference_modules(const std::string &ldef) {
  ReferenceModules found;
  const std::string name = name_of(ldef);
  if (name.size() != 12 || lower(name.substr(4)) != "ldef.ddf") {
    found.missing = "the LDEF module's name " + name +
                    " has no transfer prefix (xxxxLDEF.DDF)";
    return found;
  }
  const std::string prefix = name.substr(0, 4);
  // The LDEF module was read from this folder: one that cannot be listed
  // now is the system's refusal, not a transfer without its modules.
  const std::vector<std::string> names = folder_names(folder_of(ldef), ldef);
  const std::pair<std::string *, const char *> kinds[] = {
      {&found.iref, "IREF"}, {&found.rsdf, "RSDF"}, {&found.xref, "XREF"}};
  for (const auto &kind : kinds) {
    const std::string wanted = lower(std::string(kind.second) + ".ddf");
    std::vector<std::string> matches;
    for (const std::string &n : names)
      if (is_module(n, wanted) && lower(n.substr(0, 4)) == lower(prefix))
        matches.push_back(n);
    if (matches.size() != 1) {
      found.missing =
          (matches.empty() ? "no " : "more than one ") +
          std::string(kind.second) + " module " + prefix + kind.second +
          ".DDF beside the LDEF module" +
          (matches.empty() ? " (in any letter case)" : ": " + listed(matches));
      found.iref.clear();
      found.rsdf.clear();
      found.xref.clear();
      return found;
    }
    *kind.first = join(folder_of(ldef), matches[0]);
  }
  found.ldef = ldef;
  return found;
}
