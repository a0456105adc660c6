// Reading and writing a descriptor whole, on every system alike: the loops
// around one read or one write that the callers would otherwise each write.
#include "io/platform/platform.h"

#include <cerrno>

namespace platform {

ssize_t read_all(int fd, char *bytes, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read_some(fd, bytes + got, n - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    if (r == 0)
      break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool write_all(int fd, const char *bytes, std::size_t n, int took_nothing) {
  while (n > 0) {
    const ssize_t done = write_some(fd, bytes, n);
    if (done < 0 && errno == EINTR)
      continue;
    if (done < 0)
      return false;
    if (done == 0) {
      errno = took_nothing;
      return false;
    }
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

} // namespace platform
