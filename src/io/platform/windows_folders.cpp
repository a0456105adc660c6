// Folders on Windows, which has no descriptors for them: a folder
// "descriptor" is a number of the program's own, at folder_base and above
// (far from the C library's file descriptors), that stands for the folder's
// full path in a small table.
#include "io/platform/platform.h"
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <io.h>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using namespace windows;

namespace {

// The folders opened, by number less folder_base; an empty slot is free.
// The working folder is the empty path, so that a relative name stays
// relative.
constexpr int folder_base = 1 << 24;
constexpr int working_folder = folder_base;
std::mutex folders_lock;
std::vector<std::wstring> folders{L"."};
std::vector<bool> folder_used{true};

bool absolute(const std::wstring &path) {
  return (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) ||
         (path.size() >= 2 && path[1] == L':');
}

int new_folder(const std::wstring &path) {
  const std::lock_guard<std::mutex> held(folders_lock);
  for (std::size_t slot = 1; slot < folders.size(); ++slot)
    if (!folder_used[slot]) {
      folders[slot] = path;
      folder_used[slot] = true;
      return folder_base + static_cast<int>(slot);
    }
  folders.push_back(path);
  folder_used.push_back(true);
  return folder_base + static_cast<int>(folders.size() - 1);
}

} // namespace

namespace windows {

bool is_folder(int fd) { return fd >= folder_base; }

bool path_in(int folder, const std::string &name, std::wstring &path) {
  path = wide(name);
  if (absolute(path))
    return true;
  const std::lock_guard<std::mutex> held(folders_lock);
  const std::size_t slot = static_cast<std::size_t>(folder - folder_base);
  if (!is_folder(folder) || slot >= folders.size() || !folder_used[slot]) {
    errno = EBADF;
    return false;
  }
  if (folder != working_folder) {
    const std::wstring &up = folders[slot];
    path =
        up.back() == L'\\' || up.back() == L'/' ? up + path : up + L"\\" + path;
  }
  return true;
}

} // namespace windows

int current_folder() { return working_folder; }

int open_folder(int at, const char *path) {
  std::wstring where;
  if (!path_in(at, path, where))
    return -1;
  // Kept whole, so that a later change of the working folder moves nothing.
  const DWORD n = ::GetFullPathNameW(where.c_str(), 0, nullptr, nullptr);
  if (n == 0) {
    set_errno_from_system();
    return -1;
  }
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(where.c_str(), n, &full[0], nullptr);
  full.resize(written);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
    full.pop_back();
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_system();
    return -1;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return -1;
  }
  return new_folder(full);
}

bool list_folder(const char *path, std::vector<std::string> &names) {
  std::wstring pattern = wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE listing = ::FindFirstFileW(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return false;
  }
  do
    names.push_back(narrow(found.cFileName,
                           static_cast<int>(std::wcslen(found.cFileName))));
  while (::FindNextFileW(listing, &found));
  const DWORD failure = ::GetLastError();
  ::FindClose(listing);
  if (failure == ERROR_NO_MORE_FILES)
    return true;
  ::SetLastError(failure);
  set_errno_from_system();
  return false;
}

// The folder opened for adding files: its access list judges that right
// alone (a folder's read-only attribute means nothing to the system).
bool may_write_in(const char *path) {
  const HANDLE folder = ::CreateFileW(
      wide(path).c_str(), FILE_ADD_FILE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return false;
  }
  ::CloseHandle(folder);
  return true;
}

int duplicate(int fd) {
  if (!is_folder(fd))
    return ::_dup(fd);
  std::wstring path;
  {
    const std::lock_guard<std::mutex> held(folders_lock);
    const std::size_t slot = static_cast<std::size_t>(fd - folder_base);
    if (slot >= folders.size() || !folder_used[slot]) {
      errno = EBADF;
      return -1;
    }
    path = folders[slot];
  }
  return new_folder(path);
}

int close(int fd) {
  if (!is_folder(fd))
    return ::_close(fd);
  if (fd == working_folder)
    return 0;
  const std::lock_guard<std::mutex> held(folders_lock);
  const std::size_t slot = static_cast<std::size_t>(fd - folder_base);
  if (slot >= folders.size() || !folder_used[slot]) {
    errno = EBADF;
    return -1;
  }
  folder_used[slot] = false;
  folders[slot].clear();
  return 0;
}

} // namespace platform
