// The few things the program does differently from one system to another,
// and nothing else. On Linux its fast paths (linux.cpp); elsewhere, or
// when configured with VALDOREN_POSIX_ONLY, the plain POSIX way (posix.cpp).
// What every Unix does alike is in unix.cpp. On Windows, the windows_*.cpp
// files, one for each concern. A failure is told by -1 or false, its reason
// in errno, as the system calls do.
//
// Names are UTF-8 throughout the program. A folder is reached through a
// descriptor that names it (openat's way): on Windows, which has none, the
// number is the program's own, standing for the folder's full path.
#ifndef VALDOREN_IO_PLATFORM_H
#define VALDOREN_IO_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Windows' C library has no symbolic links in its stat().
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif

namespace platform {

// Files ---------------------------------------------------------------------

// What a name or a descriptor leads to, as far as the program asks.
struct FileStatus {
  enum class Kind { regular, folder, link, fifo, other };
  Kind kind = Kind::other;
  std::uint64_t device = 0; // the device or volume it is on
  std::uint64_t file = 0;   // and the file there: its inode, or file index
  std::uint64_t size = 0;
  // The permission bits (07777); on Windows 0444 for a read-only file, else
  // 0666.
  std::uint32_t permissions = 0;
};
// Whether two are one file, whatever path or link led to each.
bool same_file(const FileStatus &a, const FileStatus &b);
bool status_of(int fd, FileStatus &status);
// `name` in `folder` itself: a final symbolic link is not followed (on
// Windows it is: there the program makes no links and follows none).
bool status_at(int folder, const std::string &name, FileStatus &status);
// Where `path` leads, every link followed.
bool status_of_path(const char *path, FileStatus &status);

// The folder a relative name counts from: the working folder.
int current_folder();
// Opens `path` for reading without waiting (a FIFO does not block the
// open), without making it a controlling terminal. -1 on failure.
int open_for_reading(const char *path);
// Opens `name` in `folder` for writing, without waiting for a FIFO's
// reader, then makes the descriptor blocking; `flags` may add O_CREAT
// (the file gets 0666 less the umask), O_EXCL and O_TRUNC. Always binary.
int open_for_writing(int folder, const std::string &name, int flags);
// Makes `name` in `folder` for writing, where nothing stands under that name
// (else EEXIST; a link there counts too), with 0666 less the umask.
int create_new_at(int folder, const std::string &name);
// Opens the regular file `name` in `folder` for writing, without following
// a final link, without waiting, and without changing it: to learn whether
// the user may write it. -1 with errno where not.
int open_to_check_writing(int folder, const std::string &name);
// Opens `name` in `folder` for reading, without following a final link
// and without waiting.
int open_for_reading_at(int folder, const std::string &name);
// Gives the file open as `fd` the permission bits `mode`; on Windows a mode
// without a write bit makes it read-only, as nothing finer applies there.
bool set_permissions(int fd, std::uint32_t mode);
// Whether `fd` is open for writing (not only for reading).
bool open_for_writes(int fd);
// Reads up to `n` bytes at `offset` of the file open as `fd`, and leaves
// the position shared with its duplicates where it was. The count read, 0
// at the end, or -1 with errno.
ssize_t read_at(int fd, char *bytes, std::size_t n, std::uint64_t offset);
// Waits until `fd`, left non-blocking by whoever shares it, has bytes.
void wait_readable(int fd);
// Opens the FIFO `path` for reading, waiting for a writer.
int open_waiting_for_writer(const char *path);
// The names in the folder `path`, unsorted, "." and ".." among them where
// the system lists them.
bool list_folder(const char *path, std::vector<std::string> &names);
// Whether the user may make files in the folder `path`.
bool may_write_in(const char *path);

// A duplicate of `fd` (a file's or a folder's) that no program started
// later inherits, at 3 or above. -1 on failure.
int duplicate(int fd);
// Closes a file's or a folder's descriptor.
int close(int fd);
// Removes the name `name` in `folder`.
bool remove_at(int folder, const std::string &name);
// The target of the symbolic link `name` in `folder`; false where it is
// none (or on a system without them).
bool read_link(int folder, const std::string &name, std::string &target);

// Reads up to `n` bytes of `fd` as far as one read goes: the count read, 0
// at the end, or -1 with errno.
ssize_t read_some(int fd, char *bytes, std::size_t n);
// Writes `n` bytes to `fd` as far as one write goes: the count written, or
// -1 with errno.
ssize_t write_some(int fd, const char *bytes, std::size_t n);
// Reads `fd` until `n` bytes are in or the file ends, again where a signal
// cut a read short: the count read (short of `n` only at the end), or -1
// with errno.
ssize_t read_all(int fd, char *bytes, std::size_t n);
// Writes all `n` bytes to `fd`, again where a signal cut a write short.
// False where a write failed, errno its reason, or `took_nothing` where a
// write took no byte and gave none.
bool write_all(int fd, const char *bytes, std::size_t n, int took_nothing);
// Whether `fd` is open.
bool descriptor_is_open(int fd);
// Whether `fd` is a terminal, where a person types and reads: on Windows a
// console, not the NUL device, which the C library calls a terminal too.
bool is_terminal(int fd);
// Opens the null device for reading: -1 on failure.
int open_null();
// Makes a standard descriptor pass bytes unchanged (Windows' C library
// would otherwise turn line ends and stop at Ctrl-Z).
void pass_bytes_unchanged(int fd);
// Writes all of `text` to `fd` as text for a person: on a Windows console
// each "\n" becomes CR LF and UTF-8 is shown as such; anywhere else, and
// into every file, the bytes as they are. False as write_all() gives it.
bool write_text(int fd, const char *text, std::size_t n, int took_nothing);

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

// The program's arguments, in UTF-8: `argv` itself where the system hands
// them over so; on Windows, read anew from its UTF-16 command line.
char **arguments_in_utf8(int argc, char **argv);

// Whether `c` parts the names of a path: '/', and on Windows '\\' too.
bool is_separator(char c);
// How many bytes at the start of `path` are its root, which splitting a
// path never cuts: "/", and on Windows also a drive ("c:", "c:\\") or a
// share ("\\\\server\\share\\"). 0 for a relative path.
std::size_t root_length(const std::string &path);

// Names as the file system keeps them -------------------------------------

// Whether the file system holding `folder` ignores letter case in the names
// there, as far as it says so without a try: 1 it does (an ext4 folder with
// casefold; macOS's APFS as set up by default), 0 it does not, -1 only a
// try can tell (FAT, NTFS, a network share).
int names_ignore_case(int folder);
// `name` with its letters in one case, as a file system that ignores case
// compares names (beyond ASCII too, where the system knows the letters).
std::string folded_case(const std::string &name);
// The path that the system will use for `path`: on Windows each name in it
// without the dots and spaces that end it ("o.tga." and "o.tga " are
// "o.tga"); elsewhere `path` itself.
std::string stored_path(const std::string &path);
// Whether the last name of `path` is one the system keeps for a device: on
// Windows NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9, CONIN$ and
// CONOUT$ in any case, with or without an extension ("nul.tga"); never
// elsewhere, where devices have names of their own making.
bool names_device(const std::string &path);

// Limits of the machine ---------------------------------------------------

// The width in columns of the terminal on `fd`, or 0 where it is none.
std::size_t terminal_columns(int fd);
// The machine's memory, or the process's limit on it where that is lower;
// UINT64_MAX where neither is known.
std::uint64_t memory_available();
// How many files the process may hold open at once, raised first as far as
// it may go; UINT64_MAX where there is no limit.
std::uint64_t open_files_limit();
// That limit as a user would look it up: "ulimit -n 1024".
std::string open_files_limit_shown(std::uint64_t limit);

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
// thread cannot be started, as std::thread itself does: the one caller
// words it with the thread's reason.
void on_ending_signal(void (*handler)(int signal));
// The signal that came, or 0 while none has.
int ending_signal();
// Ends the process as `signal` would have ended it.
[[noreturn]] void end_by_signal(int signal);
// Waits for ever: for the thread that handles a signal to end the process.
[[noreturn]] void wait_for_the_end();

} // namespace platform

#endif
