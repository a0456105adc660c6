// What the Linux and the plain POSIX ways of the platform share.
#ifndef VALDOREN_IO_PLATFORM_UNIX_H
#define VALDOREN_IO_PLATFORM_UNIX_H

#include <string>

namespace platform::detail {

// rename_unless_taken() by plain POSIX calls: a second link, then the first
// name removed, so that a name taken meanwhile is never replaced. Where no
// link can be made (file systems without them, a file of another's the
// kernel will not link) a rename once nothing is seen standing at `to`.
bool rename_by_link(int folder, const std::string &from, const std::string &to);

// The descriptor of /dev/stdin, /dev/stdout, /dev/stderr or a path in one
// of `folders` ending in its number; -1 for any other path.
int descriptor_in(const std::string &path, const std::string *folders,
                  int count);

} // namespace platform::detail

#endif
