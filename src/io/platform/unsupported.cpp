// What a system without unnamed files or a swap of two names answers (plain
// POSIX, Windows; Linux has both): ENOTSUP, so that the callers take their
// plain ways, a hidden name and a rename aside.
#include "io/platform/platform.h"

#include <cerrno>
#include <string>

namespace platform {

int open_unnamed_file(int) {
  errno = ENOTSUP;
  return -1;
}

bool name_unnamed_file(int, int, const std::string &) {
  errno = ENOTSUP;
  return false;
}

bool exchange_names(int, const std::string &, const std::string &) {
  errno = ENOTSUP;
  return false;
}

} // namespace platform
