// The few things the program does differently from one system to another,
// and nothing else. On Linux its fast paths (platform_linux.cpp); elsewhere,
// or when configured with VALDOREN_POSIX_ONLY, the plain POSIX way
// (platform_posix.cpp). What every Unix does alike is in platform_unix.cpp.
// Failures set errno, as the system calls do.
#ifndef VALDOREN_IO_PLATFORM_H
#define VALDOREN_IO_PLATFORM_H

#include <string>

namespace platform {

// Files ---------------------------------------------------------------------

// A folder opened to reach the names in it, not to list them: its search
// right is enough where the system allows. -1 on failure.
int open_folder(int at, const char *path);

// A new file in `folder`, open for writing, that has no name yet: nobody
// can reach it, and it goes with the process whatever ends it. -1 where the
// system or the file system has none; the caller then makes a named one.
int open_unnamed_file(int folder);
// Gives the unnamed file `fd` the name `name` in `folder`, in one step and
// only where nothing stands there (else false, with EEXIST).
bool name_unnamed_file(int fd, int folder, const std::string &name);

// Renames `from` to `to` in `folder` unless something stands at `to`
// (then false, with EEXIST): nothing of another's is ever replaced.
bool rename_unless_taken(int folder, const std::string &from,
                         const std::string &to);
// Swaps the names `a` and `b` in `folder` in one step. False with ENOTSUP
// where the system or the file system cannot; ENOENT when either is
// missing.
bool exchange_names(int folder, const std::string &a, const std::string &b);

// The descriptor a path such as /dev/stdout or /dev/fd/N names (and
// /proc/self/fd/N, where there is a /proc), or -1 for any other path.
int descriptor_named(const std::string &path);

// The terminal ---------------------------------------------------------------

// The next byte of standard input, or -1 once it has ended.
int read_input_byte();
// Waits for one key press on standard input and drops it: the terminal
// hands each key over as it is pressed and shows nothing, and is put back
// as it was afterwards, also when a signal stops or ends the program
// meanwhile. Where standard input is no terminal, one byte is read.
void wait_for_one_key();

// Signals that end a run ----------------------------------------------------

// Once: from now on the first request to end the run from outside
// (interrupt, termination, hang-up, quit; not those that were ignored when
// this was called) calls `handler` with it, on a thread of its own, while
// the rest of the program goes on. Throws std::system_error when that
// thread cannot be started.
void on_ending_signal(void (*handler)(int signal));
// The signal that came, or 0 while none has.
int ending_signal();
// Ends the process as `signal` would have ended it.
[[noreturn]] void end_by_signal(int signal);
// Waits for ever: for the thread that handles a signal to end the process.
[[noreturn]] void wait_for_the_end();

} // namespace platform

#endif
