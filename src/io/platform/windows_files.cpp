// Files on Windows. Names are UTF-8 in the program and UTF-16 in every call
// to the system. No unnamed files, no swap of two names (unsupported.cpp):
// the callers' plain ways then serve.
#include "io/platform/platform.h"
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace platform {

using namespace windows;

namespace {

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

bool is_terminal(int fd) {
  // Every character device passes _isatty; only a console has a mode.
  DWORD mode = 0;
  return ::_isatty(fd) != 0 &&
         ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                          &mode) != 0;
}

int open_null() {
  return open_wide(L"NUL", GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

void pass_bytes_unchanged(int fd) { ::_setmode(fd, _O_BINARY); }

} // namespace platform
