// The process on Windows: its arguments in UTF-8 and the machine's limits.
#include "io/platform/platform.h"
#include "io/platform/windows_shared.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace platform {

using namespace windows;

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

// Limits of the machine ---------------------------------------------------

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

} // namespace platform
