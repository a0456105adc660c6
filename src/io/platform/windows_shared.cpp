// What the Windows platform's files share: names between UTF-8 and UTF-16,
// and the system's errors as errno.
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace platform {
namespace windows {

// Asks for the length first, then fills a string of exactly that size; since the byte count is
// passed, no terminator is counted. Empty text and malformed text both come back empty, and
// folded_case() takes that as its cue to fold ASCII alone.
std::wstring wide(const std::string &text) {
  if (text.empty())
    return std::wstring();
  // The flag makes malformed bytes fail with 0 instead of turning into replacement characters: a
  // lone 0xFF gives n = 0.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0)
    return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                        static_cast<int>(text.size()), &out[0], n);
  return out;
}

// The length counts UTF-16 units, not characters: a surrogate pair is 2 units and becomes 4 bytes.
// An unpaired surrogate becomes U+FFFD, so such a name does not convert back to itself.
std::string narrow(const wchar_t *text, int length) {
  if (length <= 0)
    return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0)
    return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
  return out;
}

// Must run before another system call replaces the last error; read_at() and list_folder() restore
// theirs with SetLastError first.
void set_errno_from_system() {
  switch (::GetLastError()) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_BAD_NETPATH:
  case ERROR_INVALID_DRIVE:
    errno = ENOENT;
    break;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
    errno = EACCES;
    break;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    errno = EEXIST;
    break;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    errno = ENOSPC;
    break;
  case ERROR_DIRECTORY:
    errno = ENOTDIR;
    break;
  case ERROR_FILENAME_EXCED_RANGE:
    errno = ENAMETOOLONG;
    break;
  case ERROR_NOT_SAME_DEVICE:
    errno = EXDEV;
    break;
  // Every unlisted code ends here, so errno never keeps an older value.
  default:
    errno = EIO;
  }
}

} // namespace windows
} // namespace platform
