#include "io/paths.h"

#include "io/cleanup.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <random>

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string join(const std::string &folder, const std::string &name) {
  if (folder.empty())
    return name;
  // A drive alone ("c:") names the folder in use there: a separator would
  // make it the drive's top.
  if (platform::is_separator(folder.back()) ||
      platform::root_length(folder) == folder.size())
    return folder + name;
  return folder + "/" + name;
}

namespace {

// Where the last name of `path` starts: past its last separator, never
// inside its root.
std::string::size_type last_name_at(const std::string &path) {
  const std::string::size_type root = platform::root_length(path);
  for (std::string::size_type at = path.size(); at > root; --at)
    if (platform::is_separator(path[at - 1]))
      return at;
  return root;
}

} // namespace

std::string folder_of(const std::string &path) {
  const std::string::size_type root = platform::root_length(path);
  const std::string::size_type at = last_name_at(path);
  return path.substr(0, at > root ? at - 1 : root);
}

std::string name_of(const std::string &path) {
  return path.substr(last_name_at(path));
}

bool folder_ignores_case(int folder) {
  const int said = platform::names_ignore_case(folder);
  if (said >= 0)
    return said == 1;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> letter('a', 'z');
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = ".valdoren-case-";
    for (int i = 0; i < 8; ++i)
      name += static_cast<char>(letter(random));
    std::string upper = name;
    for (char &c : upper)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    // The name in upper case is looked up, not compared by file: FUSE file
    // systems may number one file apart for each name it is reached by.
    platform::FileStatus seen;
    if (platform::status_at(folder, upper, seen))
      continue; // taken by another: not ours to try
    RemovedUnlessKept removal;
    Descriptor made;
    int failure = 0;
    {
      // Made and watched in one step: a signal between would leave it.
      const Uninterrupted step;
      made.reset(platform::create_new_at(folder, name));
      failure = errno;
      if (made.get() >= 0)
        removal.watch(folder, name, made.get());
    }
    if (made.get() < 0) {
      if (failure == EEXIST)
        continue;
      return false;
    }
    // The file goes with `removal` on the way out.
    return platform::status_at(folder, upper, seen);
  }
  return false;
}

bool same_name_in(int folder, const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  return platform::folded_case(a) == platform::folded_case(b) &&
         folder_ignores_case(folder);
}
