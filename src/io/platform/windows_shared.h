// What the Windows platform's files share: names between UTF-8 and UTF-16,
// the system's errors as errno, and the program's table of folders.
#ifndef VALDOREN_IO_PLATFORM_WINDOWS_SHARED_H
#define VALDOREN_IO_PLATFORM_WINDOWS_SHARED_H

#include <string>

namespace platform {
namespace windows {

// UTF-8 to UTF-16 and back; a name that is not UTF-8 gives an empty one,
// which no call finds.
std::wstring wide(const std::string &text);
std::string narrow(const wchar_t *text, int length);

// errno for what the last call failed with.
void set_errno_from_system();

// Whether `fd` is one of the program's folder numbers, not a descriptor of
// the C library.
bool is_folder(int fd);
// The path of `name` in `folder`: an absolute name counts from nowhere.
// False with EBADF where `folder` is none.
bool path_in(int folder, const std::string &name, std::wstring &path);

} // namespace windows
} // namespace platform

#endif
