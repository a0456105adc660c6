#include "io/paths.h"

#include "io/platform.h"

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
