// The platform by plain POSIX calls, as on macOS or a BSD: no unnamed
// files (new files get hidden names of their own), no swap of two names
// (an old file is renamed aside first, so that it can come back), no
// /proc.
#include "io/platform/platform.h"
#include "io/platform/unix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int open_folder(int at, const char *path) {
#ifdef O_SEARCH
  const int fd = ::openat(at, path, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EINVAL)
    return fd;
#endif
  return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int names_ignore_case(int folder) {
#ifdef _PC_CASE_SENSITIVE
  // macOS and some BSDs answer this way: 0 for a folder that ignores case.
  errno = 0;
  const long sensitive = ::fpathconf(folder, _PC_CASE_SENSITIVE);
  if (sensitive >= 0)
    return sensitive == 0 ? 1 : 0;
#else
  (void)folder;
#endif
  return -1;
}

bool rename_unless_taken(int folder, const std::string &from,
                         const std::string &to) {
  return detail::rename_unless_seen(folder, from, to);
}

int descriptor_named(const std::string &path) {
  const std::string folders[] = {"/dev/fd/"};
  return detail::descriptor_in(path, folders, 1);
}

} // namespace platform
