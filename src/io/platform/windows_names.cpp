// Paths and names on Windows: its separators and roots, and the names the
// file system changes or keeps for devices.
#include "io/platform/platform.h"
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <string>

namespace platform {

using namespace windows;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::size_t root_length(const std::string &path) {
  const std::size_t n = path.size();
  if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // \\server\share\: the server's and the share's names.
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      while (at < n && !is_separator(path[at]))
        ++at;
      if (at < n)
        ++at;
    }
    return at;
  }
  if (n >= 1 && is_separator(path[0]))
    return 1;
  const char d = path.empty() ? 0 : path[0];
  if (n >= 2 && path[1] == ':' &&
      ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')))
    return n >= 3 && is_separator(path[2]) ? 3 : 2;
  return 0;
}

// Names as the file system keeps them -------------------------------------

int names_ignore_case(int) {
  // NTFS ignores case in most folders but not in all (those set apart for
  // Linux programs), FAT always: a try tells.
  return -1;
}

std::string folded_case(const std::string &name) {
  // The system's own table of letters, as NTFS compares names: upper case.
  const std::wstring in = wide(name);
  if (in.empty()) {
    // No UTF-8 (and no file's name here): ASCII's letters alone.
    std::string folded = name;
    for (char &c : folded)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return folded;
  }
  const int length = static_cast<int>(in.size());
  std::wstring out(in.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in.data(), length,
                      &out[0], length, nullptr, nullptr, 0) != length)
    return name;
  return narrow(out.data(), length);
}

std::string stored_path(const std::string &path) {
  // A path given as \\?\ goes to the file system as it is.
  if (path.rfind("\\\\?\\", 0) == 0)
    return path;
  const std::size_t root = root_length(path);
  std::string stored = path.substr(0, root);
  std::size_t at = root;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end]))
      ++end;
    std::string name = path.substr(at, end - at);
    // "." and ".." (and "...") are no names to cut.
    if (name.find_first_not_of('.') != std::string::npos)
      while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    stored += name;
    if (end == path.size())
      break;
    stored += path[end];
    at = end + 1;
  }
  return stored;
}

bool names_device(const std::string &path) {
  const std::string stored = stored_path(path);
  std::size_t at = stored.size();
  while (at > root_length(stored) && !is_separator(stored[at - 1]))
    --at;
  // The device's name is what stands before the first dot or colon
  // ("nul.tga", "NUL:"), spaces cut.
  std::string name = stored.substr(at);
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  for (char &c : name)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" ||
      name == "CONIN$" || name == "CONOUT$")
    return true;
  return name.size() == 4 &&
         (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

} // namespace platform
