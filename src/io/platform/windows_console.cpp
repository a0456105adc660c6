// The console on Windows: text shown as UTF-16 with CR LF, the width, keys,
// and Ctrl-C and the console's closing as the signals that end a run.
#include "io/platform/platform.h"
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <conio.h>
#include <csignal>
#include <io.h>
#include <mutex>
#include <string>
#include <system_error>

namespace platform {

using namespace windows;

namespace {

bool is_console(int fd, HANDLE &handle) {
  handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

} // namespace

bool write_text(int fd, const char *text, std::size_t n, int took_nothing) {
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
      return false;
    }
    if (done == 0) {
      errno = took_nothing;
      return false;
    }
    rest += done;
    left -= done;
  }
  return true;
}

std::size_t terminal_columns(int fd) {
  HANDLE console;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!is_console(fd, console) || !::GetConsoleScreenBufferInfo(console, &info))
    return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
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
  char c;
  return read_all(0, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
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
