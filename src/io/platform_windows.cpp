// The platform on Windows. Names are UTF-8 in the program and UTF-16 in
// every call to the system. Windows has no descriptors for folders: a
// folder "descriptor" here is a number of the program's own, at
// folder_base and above (far from the C library's file descriptors), that
// stands for the folder's full path in a small table. No unnamed files, no
// swap of two names: the callers' plain ways then serve.
#include "io/platform.h"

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
