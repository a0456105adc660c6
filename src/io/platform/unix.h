// What the Linux and the plain POSIX ways of the platform share.
#ifndef VALDOREN_IO_PLATFORM_UNIX_H
#define VALDOREN_IO_PLATFORM_UNIX_H

#include <string>

namespace platform::detail {

// rename_unless_taken() by plain POSIX calls: a rename once nothing is
// seen standing at `to`. A name taken in the instant between the look and
// the rename is replaced; the names the program moves to are hidden ones of
// its own making, or the target, which is being replaced anyway. (A second
// link and then the first name removed would be exact, but in a sticky
// folder a link to another's file could then be removed by nobody.)
bool rename_unless_seen(int folder, const std::string &from,
                        const std::string &to);

// The descriptor of /dev/stdin, /dev/stdout, /dev/stderr or a path in one
// of `folders` ending in its number; -1 for any other path.
int descriptor_in(const std::string &path, const std::string *folders,
                  int count);

} // namespace platform::detail

#endif
