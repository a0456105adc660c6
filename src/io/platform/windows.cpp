// The platform on Windows. Names are UTF-8 in the program and UTF-16 in
// every call to the system. Windows has no descriptors for folders: a
// folder "descriptor" here is a number of the program's own, at
// folder_base and above (far from the C library's file descriptors), that
// stands for the folder's full path in a small table. No unnamed files, no
// swap of two names: the callers' plain ways then serve.
#include "io/platform/platform.h"

#include "io/files.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <conio.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// UTF-8 to UTF-16 and back; a name that is not UTF-8 gives an empty one,
// which no call finds.
std::wstring wide(const std::string &text) {
  if (text.empty())
    return std::wstring();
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

// errno for what the last call failed with.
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
  default:
    errno = EIO;
  }
}

// The folders opened, by number less folder_base; an empty slot is free.
// The working folder is the empty path, so that a relative name stays
// relative.
constexpr int folder_base = 1 << 24;
constexpr int working_folder = folder_base;
std::mutex folders_lock;
std::vector<std::wstring> folders{L"."};
std::vector<bool> folder_used{true};

bool is_folder(int fd) { return fd >= folder_base; }

bool absolute(const std::wstring &path) {
  return (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) ||
         (path.size() >= 2 && path[1] == L':');
}

// The path of `name` in `folder`: an absolute name counts from nowhere.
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

FileStatus status_from(const BY_HANDLE_FILE_INFORMATION &info) {
  FileStatus status;
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? FileStatus::Kind::folder
                    : FileStatus::Kind::regular;
  status.device = info.dwVolumeSerialNumber;
  status.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                info.nFileIndexLow;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                info.nFileSizeLow;
  status.permissions =
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return status;
}

bool status_of_handle(HANDLE handle, FileStatus &status) {
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A console, a pipe or the null device: no file to name.
    status = FileStatus();
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) {
    set_errno_from_system();
    return false;
  }
  status = status_from(info);
  return true;
}

// Windows follows a link by itself; asked about the name, it answers about
// the file the name leads to.
bool status_of_wide_path(const std::wstring &path, FileStatus &status) {
  const HANDLE handle = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return false;
  }
  const bool known = status_of_handle(handle, status);
  ::CloseHandle(handle);
  return known;
}

// A descriptor of the C library over a file opened the system's way:
// shared for deleting and renaming too, so that a file the program still
// holds open can be put in place or removed.
int open_wide(const std::wstring &path, DWORD access, DWORD disposition,
              int c_flags) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), c_flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

bool is_console(int fd, HANDLE &handle) {
  handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

} // namespace

// Files ---------------------------------------------------------------------

bool same_file(const FileStatus &a, const FileStatus &b) {
  return a.device == b.device && a.file == b.file &&
         (a.device != 0 || a.file != 0);
}

bool status_of(int fd, FileStatus &status) {
  if (is_folder(fd)) {
    std::wstring path;
    return path_in(fd, ".", path) && status_of_wide_path(path, status);
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return status_of_handle(handle, status);
}

bool status_at(int folder, const std::string &name, FileStatus &status) {
  std::wstring path;
  return path_in(folder, name, path) && status_of_wide_path(path, status);
}

bool status_of_path(const char *path, FileStatus &status) {
  return status_of_wide_path(wide(path), status);
}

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

int open_unnamed_file(int) {
  errno = ENOTSUP;
  return -1;
}

bool name_unnamed_file(int, int, const std::string &) {
  errno = ENOTSUP;
  return false;
}

bool rename_unless_taken(int folder, const std::string &from,
                         const std::string &to) {
  std::wstring a, b;
  if (!path_in(folder, from, a) || !path_in(folder, to, b))
    return false;
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken stays as it is.
  if (::MoveFileExW(a.c_str(), b.c_str(), 0))
    return true;
  set_errno_from_system();
  return false;
}

bool exchange_names(int, const std::string &, const std::string &) {
  errno = ENOTSUP;
  return false;
}

bool replace(int folder, const std::string &from, const std::string &to) {
  std::wstring a, b;
  if (!path_in(folder, from, a) || !path_in(folder, to, b))
    return false;
  if (::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  set_errno_from_system();
  return false;
}

int descriptor_named(const std::string &path) {
  if (path == "/dev/stdin")
    return 0;
  if (path == "/dev/stdout")
    return 1;
  if (path == "/dev/stderr")
    return 2;
  return -1;
}

int open_for_reading(const char *path) {
  return open_wide(wide(path), GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

int open_for_writing(int folder, const std::string &name, int flags) {
  std::wstring path;
  if (!path_in(folder, name, path))
    return -1;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL))
    disposition = CREATE_NEW;
  else if ((flags & O_CREAT) && (flags & O_TRUNC))
    disposition = CREATE_ALWAYS;
  else if (flags & O_CREAT)
    disposition = OPEN_ALWAYS;
  else if (flags & O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  return open_wide(path, GENERIC_WRITE, disposition, 0);
}

int create_new_at(int folder, const std::string &name) {
  std::wstring path;
  if (!path_in(folder, name, path))
    return -1;
  return open_wide(path, GENERIC_WRITE, CREATE_NEW, 0);
}

// Whoever may open the file for writing may replace it: the read-only
// attribute and the file's access list both refuse this open.
int open_to_check_writing(int folder, const std::string &name) {
  std::wstring path;
  if (!path_in(folder, name, path))
    return -1;
  return open_wide(path, GENERIC_WRITE, OPEN_EXISTING, 0);
}

int open_for_reading_at(int folder, const std::string &name) {
  std::wstring path;
  if (!path_in(folder, name, path))
    return -1;
  return open_wide(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

// The file's access list stays the folder's; of the mode, only "nobody
// writes it" has a counterpart.
bool set_permissions(int fd, std::uint32_t mode) {
  if (mode & 0222)
    return true;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  FILE_BASIC_INFO info;
  if (handle == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &info,
                                      sizeof info)) {
    set_errno_from_system();
    return false;
  }
  info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info))
    return true;
  set_errno_from_system();
  return false;
}

namespace {

// What a handle was opened for, as the system granted it; ntdll's own
// call, which every Windows has, reached at run time.
struct ObjectBasicInformation {
  ULONG attributes;
  ACCESS_MASK granted_access;
  ULONG handles, pointers;
  ULONG reserved[10];
};
using QueryObject = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);

} // namespace

bool open_for_writes(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  static const QueryObject query =
      reinterpret_cast<QueryObject>(reinterpret_cast<void (*)()>(
          ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  ObjectBasicInformation info{};
  if (!query || query(handle, 0, &info, sizeof info, nullptr) < 0)
    return true; // not known: the writes will tell
  return (info.granted_access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// ReadFile at an offset moves a handle's position even so: it is put back,
// for the duplicates that share it.
ssize_t read_at(int fd, char *bytes, std::size_t n, std::uint64_t offset) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  LARGE_INTEGER zero{}, position{};
  if (handle == INVALID_HANDLE_VALUE ||
      !::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    set_errno_from_system();
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD wanted = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  DWORD got = 0;
  const bool read = ::ReadFile(handle, bytes, wanted, &got, &at);
  const DWORD failure = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (read)
    return static_cast<ssize_t>(got);
  if (failure == ERROR_HANDLE_EOF)
    return 0;
  ::SetLastError(failure);
  set_errno_from_system();
  return -1;
}

// The C library's descriptors never read without waiting.
void wait_readable(int) {}

// No FIFOs: a named pipe opens at once.
int open_waiting_for_writer(const char *path) { return open_for_reading(path); }

int list_folder(const char *path, std::vector<std::string> &names) {
  std::wstring pattern = wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE listing = ::FindFirstFileW(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return errno;
  }
  do
    names.push_back(narrow(found.cFileName,
                           static_cast<int>(std::wcslen(found.cFileName))));
  while (::FindNextFileW(listing, &found));
  const DWORD failure = ::GetLastError();
  ::FindClose(listing);
  if (failure == ERROR_NO_MORE_FILES)
    return 0;
  ::SetLastError(failure);
  set_errno_from_system();
  return errno;
}

// The folder opened for adding files: its access list judges that right
// alone (a folder's read-only attribute means nothing to the system).
int may_write_in(const char *path) {
  const HANDLE folder = ::CreateFileW(
      wide(path).c_str(), FILE_ADD_FILE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return errno;
  }
  ::CloseHandle(folder);
  return 0;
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

bool remove_at(int folder, const std::string &name) {
  std::wstring path;
  if (!path_in(folder, name, path))
    return false;
  if (::DeleteFileW(path.c_str()))
    return true;
  set_errno_from_system();
  return false;
}

bool read_link(int, const std::string &, std::string &) {
  errno = EINVAL;
  return false;
}

ssize_t read_some(int fd, char *bytes, std::size_t n) {
  // One read of the C library takes an unsigned int.
  const unsigned int most = 1u << 30;
  return ::_read(fd, bytes, n > most ? most : static_cast<unsigned int>(n));
}

ssize_t write_some(int fd, const char *bytes, std::size_t n) {
  // One write of the C library takes an unsigned int.
  const unsigned int most = 1u << 30;
  return ::_write(fd, bytes, n > most ? most : static_cast<unsigned int>(n));
}

bool descriptor_is_open(int fd) { return ::_get_osfhandle(fd) != -1; }

int open_null() {
  return open_wide(L"NUL", GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

void pass_bytes_unchanged(int fd) { ::_setmode(fd, _O_BINARY); }

int write_text(int fd, const char *text, std::size_t n, int took_nothing) {
  HANDLE console;
  if (!is_console(fd, console))
    return write_all(fd, text, n, took_nothing);
  // A console shows UTF-16, and wants CR LF to begin a line. A character
  // cut by the end of one write is shown with the next one; bytes that are
  // no UTF-8 show as replacement characters, not as nothing.
  static std::mutex carried_lock;
  static std::string carried[3];
  std::string bytes;
  {
    const std::lock_guard<std::mutex> held(carried_lock);
    std::string &carry = carried[fd >= 0 && fd < 3 ? fd : 0];
    bytes = carry + std::string(text, n);
    carry.clear();
    std::size_t lead = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const unsigned char c =
          static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((c & 0xc0) != 0x80) {
        const std::size_t length = c >= 0xf0   ? 4
                                   : c >= 0xe0 ? 3
                                   : c >= 0xc0 ? 2
                                               : 1;
        if (length > back)
          lead = bytes.size() - back;
        break;
      }
    }
    carry = bytes.substr(lead);
    bytes.resize(lead);
  }
  std::wstring all;
  if (!bytes.empty()) {
    const int count = ::MultiByteToWideChar(
        CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    all.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0)
      ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                            static_cast<int>(bytes.size()), &all[0], count);
  }
  std::wstring shown;
  shown.reserve(all.size() + all.size() / 16);
  for (const wchar_t c : all) {
    if (c == L'\n')
      shown += L'\r';
    shown += c;
  }
  const wchar_t *rest = shown.data();
  std::size_t left = shown.size();
  while (left > 0) {
    DWORD done = 0;
    const DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
    if (!::WriteConsoleW(console, rest, chunk, &done, nullptr)) {
      set_errno_from_system();
      return errno;
    }
    if (done == 0)
      return took_nothing;
    rest += done;
    left -= done;
  }
  return 0;
}

char **arguments_in_utf8(int argc, char **argv) {
  int count = 0;
  wchar_t **wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide_arguments || count != argc)
    return argv;
  // Kept for the whole run, as argv is.
  static std::vector<std::string> arguments;
  static std::vector<char *> pointers;
  for (int i = 0; i < count; ++i)
    arguments.push_back(narrow(
        wide_arguments[i], static_cast<int>(std::wcslen(wide_arguments[i]))));
  ::LocalFree(wide_arguments);
  for (std::string &argument : arguments)
    pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return pointers.data();
}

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

// Limits of the machine ---------------------------------------------------

std::size_t terminal_columns(int fd) {
  HANDLE console;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!is_console(fd, console) || !::GetConsoleScreenBufferInfo(console, &info))
    return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

// The machine's memory, or the process's address space where smaller.
std::uint64_t memory_available() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status))
    return UINT64_MAX;
  return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys
                                                      : status.ullTotalVirtual;
}

// The C library's own table of descriptors, raised to the most it takes:
// 8192 in the universal C runtime, 2048 in the older msvcrt.
std::uint64_t open_files_limit() {
  for (const int most : {8192, 2048})
    if (::_setmaxstdio(most) == most)
      break;
  return static_cast<std::uint64_t>(::_getmaxstdio());
}

std::string open_files_limit_shown(std::uint64_t limit) {
  return "the C library's " + std::to_string(limit);
}

// The terminal ----------------------------------------------------------------

namespace {

// What the console gave and the program has not read yet, in UTF-8, its
// line ends as "\n".
std::string console_line;
std::size_t console_next = 0;

bool fill_console_line(HANDLE console) {
  wchar_t buffer[1024];
  DWORD n = 0;
  if (!::ReadConsoleW(console, buffer, 1024, &n, nullptr) || n == 0)
    return false;
  std::string line = narrow(buffer, static_cast<int>(n));
  console_line.clear();
  for (const char c : line)
    if (c != '\r')
      console_line += c;
  console_next = 0;
  // Ctrl-Z at the start of a line ends the input, as it does for cmd.
  return !(console_line.size() >= 1 && console_line[0] == '\x1a');
}

} // namespace

int read_input_byte() {
  HANDLE console;
  if (is_console(0, console)) {
    while (console_next >= console_line.size())
      if (!fill_console_line(console))
        return -1;
    return static_cast<unsigned char>(console_line[console_next++]);
  }
  unsigned char c;
  return ::_read(0, &c, 1) == 1 ? c : -1;
}

void wait_for_one_key() {
  HANDLE console;
  if (!is_console(0, console)) {
    // A script answers "any key" with one character.
    read_input_byte();
    return;
  }
  // No echo, no Enter; a function or arrow key comes as two codes.
  const int first = ::_getwch();
  if (first == 0 || first == 0xe0)
    (void)::_getwch();
}

// Signals that end a run
// --------------------------------------------------------

namespace {

void (*ending_handler)(int) = nullptr;
std::atomic<int> caught{0};

// Windows calls this on a thread of its own for Ctrl-C, Ctrl-Break and the
// console's closing; the first one starts the handler there, which ends
// the process. Any later one waits for that end.
BOOL WINAPI on_console_event(DWORD event) {
  int sig = SIGTERM;
  if (event == CTRL_C_EVENT)
    sig = SIGINT;
  int none = 0;
  if (caught.compare_exchange_strong(none, sig))
    ending_handler(sig);
  for (;;)
    ::Sleep(INFINITE);
}

} // namespace

void on_ending_signal(void (*handler)(int signal)) {
  ending_handler = handler;
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE))
    throw std::system_error(static_cast<int>(::GetLastError()),
                            std::system_category());
}

int ending_signal() { return caught.load(); }

void end_by_signal(int) {
  // As Windows ends a console program on Ctrl-C, with nothing of the C
  // library's exit run.
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  for (;;)
    ::Sleep(INFINITE);
}

void wait_for_the_end() {
  for (;;)
    ::Sleep(INFINITE);
}

} // namespace platform
