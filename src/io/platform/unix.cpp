// The platform as every Unix has it: the terminal and the ending signals,
// and the plain ways the Linux one falls back on.
#include "io/platform/unix.h"
#include "io/platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace detail {

// Looks at `to` without following a final link, so even a link that leads nowhere counts as taken.
// Success means the rename itself went through; on false, errno holds EEXIST or the reason of
// whichever call failed.
bool rename_unless_seen(int folder, const std::string &from,
                        const std::string &to) {
  struct stat at;
  if (::fstatat(folder, to.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT proves the name is free. Any other failure, such as a folder that may not be
  // searched, leaves the question open, so nothing is renamed and its errno goes to the caller.
  if (errno != ENOENT)
    return false;
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// The three standard names are compared whole. Otherwise the path must be one of `folders`, each
// entry ending in '/', followed by a decimal number and nothing else: with "/dev/fd/" the path
// "/dev/fd/12" gives 12, while "/dev/fd/" and "/dev/fd/12x" give -1. Whether that descriptor is
// open is not looked at.
int descriptor_in(const std::string &path, const std::string *folders,
                  int count) {
  const std::pair<const char *, int> standard[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto &s : standard)
    if (path == s.first)
      return s.second;
  for (int i = 0; i < count; ++i) {
    const std::string &folder = folders[i];
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder))
      continue;
    const char *first = path.data() + folder.size();
    const char *last = path.data() + path.size();
    int fd = -1;
    const auto [end, failure] = std::from_chars(first, last, fd);
    // Both tests are needed: the first refuses text without digits and a number too large for int,
    // the second refuses anything left over after the digits.
    if (failure == std::errc() && end == last)
      return fd;
  }
  return -1;
}

} // namespace detail

// Files --------------------------------------------------------------------

namespace {

FileStatus status_from(const struct stat &info) {
  FileStatus status;
  status.kind = S_ISREG(info.st_mode)    ? FileStatus::Kind::regular
                : S_ISDIR(info.st_mode)  ? FileStatus::Kind::folder
                : S_ISLNK(info.st_mode)  ? FileStatus::Kind::link
                : S_ISFIFO(info.st_mode) ? FileStatus::Kind::fifo
                                         : FileStatus::Kind::other;
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.file = static_cast<std::uint64_t>(info.st_ino);
  // st_size is signed, so a negative value becomes 0 here rather than a huge unsigned size.
  status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  return status;
}

} // namespace

// Inode numbers are unique only within one device, so both must match. Each status must come from
// a successful call: two untouched FileStatus values, all zeros, would compare as one file.
bool same_file(const FileStatus &a, const FileStatus &b) {
  return a.device == b.device && a.file == b.file;
}

bool status_of(int fd, FileStatus &status) {
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return false;
  status = status_from(info);
  return true;
}

bool status_at(int folder, const std::string &name, FileStatus &status) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  status = status_from(info);
  return true;
}

bool status_of_path(const char *path, FileStatus &status) {
  struct stat info;
  if (::stat(path, &info) != 0)
    return false;
  status = status_from(info);
  return true;
}

int current_folder() { return AT_FDCWD; }

int open_for_reading(const char *path) {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int open_for_writing(int folder, const std::string &name, int flags) {
  const int fd =
      ::openat(folder, name.c_str(),
               O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  // O_NONBLOCK was wanted for the open alone. Left on, a write to a full pipe would fail with
  // EAGAIN, which write_all() reports as a failure. F_SETFL replaces the whole set of status
  // flags, so the present ones are read first and only this one is cleared.
  if (fd >= 0) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0)
      (void)::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  return fd;
}

int create_new_at(int folder, const std::string &name) {
  return ::openat(folder, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Without O_CREAT or O_TRUNC a missing name fails and the contents stay untouched. The kind of
// file is not tested here, so a caller that needs a regular file has to ask for its status.
int open_to_check_writing(int folder, const std::string &name) {
  return ::openat(folder, name.c_str(),
                  O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int open_for_reading_at(int folder, const std::string &name) {
  return ::openat(folder, name.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

bool set_permissions(int fd, std::uint32_t mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool open_for_writes(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The access mode is a field of its own within the flags, not a bit for each right, and has to
  // be masked out before it is compared. A closed descriptor gives false.
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

ssize_t read_at(int fd, char *bytes, std::size_t n, std::uint64_t offset) {
  return ::pread(fd, bytes, n, static_cast<off_t>(offset));
}

// The result of poll is dropped: it also returns on a hang-up, an error or a signal. The caller
// must read again and be ready to find nothing there yet.
void wait_readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  ::poll(&p, 1, -1);
}

// Without O_NONBLOCK, unlike open_for_reading(), the open itself blocks until a writer has the
// FIFO open.
int open_waiting_for_writer(const char *path) {
  return ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

// Through readdir: std::filesystem's iterator builds a path for every
// entry, several times the work here.
bool list_folder(const char *path, std::vector<std::string> &names) {
  DIR *d = ::opendir(path);
  if (!d)
    return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore cleared before each call, again after emplace_back, whose allocation may have set
  // it.
  errno = 0;
  while (const dirent *e = ::readdir(d)) {
    names.emplace_back(e->d_name);
    errno = 0;
  }
  // Kept across closedir, which may change errno. Names read before a failure stay in `names`,
  // which is added to and never cleared here.
  const int error = errno;
  ::closedir(d);
  errno = error;
  return error == 0;
}

bool may_write_in(const char *path) {
  // Making a file needs the right to search the folder as well as to write in it. AT_EACCESS asks
  // for the effective user, the one an open would be judged by, not the real one.
  return ::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) == 0;
}

// Starting at 3 keeps a duplicate from landing on 0, 1 or 2 when a standard descriptor is closed,
// where it would be taken for standard input, output or error.
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

int close(int fd) { return ::close(fd); }

bool remove_at(int folder, const std::string &name) {
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool read_link(int folder, const std::string &name, std::string &target) {
  struct stat at;
  if (::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  // One byte more than the link holds: a link that grew since the look is
  // not taken.
  target.resize(static_cast<std::size_t>(at.st_size > 0 ? at.st_size : 0) + 1);
  const ssize_t n =
      ::readlinkat(folder, name.c_str(), &target[0], target.size());
  // readlinkat cuts a long target silently, so a full buffer may mean a cut one. For a link of 5
  // bytes the buffer has 6: a count of 5 is the whole target, a count of 6 is refused.
  if (n < 0 || static_cast<std::size_t>(n) >= target.size())
    return false;
  target.resize(static_cast<std::size_t>(n));
  return true;
}

ssize_t read_some(int fd, char *bytes, std::size_t n) {
  return ::read(fd, bytes, n);
}

ssize_t write_some(int fd, const char *bytes, std::size_t n) {
  return ::write(fd, bytes, n);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool descriptor_is_open(int fd) {
  // Only EBADF says that the descriptor is closed; any other failure still counts as open.
  return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

int open_null() { return ::open("/dev/null", O_RDONLY); }

void pass_bytes_unchanged(int) {}

bool write_text(int fd, const char *text, std::size_t n, int took_nothing) {
  return write_all(fd, text, n, took_nothing);
}

char **arguments_in_utf8(int, char **argv) { return argv; }

bool is_separator(char c) { return c == '/'; }

std::size_t root_length(const std::string &path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

// Names as the file system keeps them -------------------------------------

std::string folded_case(const std::string &name) {
  // The letters of UTF-8 names, whatever locale the user runs in; without
  // that locale, ASCII's.
  static const locale_t utf8 = [] {
    // Made once, at the first call, and kept for the life of the process. newlocale gives null
    // where the system lacks the locale, and with both missing the ASCII branch below does the
    // work.
    locale_t known = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
    return known ? known
                 : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t());
  }();
  std::string folded;
  if (!utf8) {
    for (const char c : name)
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return folded;
  }
  // uselocale changes the locale of this thread alone, so others are not disturbed. The loop has
  // no early return, so that the old one is put back after it.
  const locale_t before = ::uselocale(utf8);
  std::mbstate_t in{}, out{};
  for (std::size_t at = 0; at < name.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, &name[at], name.size() - at, &in);
    char bytes[MB_LEN_MAX];
    // mbrtowc's two error values, for a bad and for a cut-off sequence, are the largest size_t
    // values, so the test against the remaining length catches both; 0 means a NUL byte. For "É"
    // (C3 89) n is 2, and the lower-case letter goes out as C3 A9. The two lengths may differ,
    // hence n for the input and m for the output.
    const std::size_t m =
        n == 0 || n > name.size() - at
            ? static_cast<std::size_t>(-1)
            : std::wcrtomb(
                  bytes,
                  static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))),
                  &out);
    if (m == static_cast<std::size_t>(-1)) {
      // A byte that is no UTF-8 stays as it is.
      folded += name[at++];
      in = std::mbstate_t{};
      out = std::mbstate_t{};
      continue;
    }
    folded.append(bytes, m);
    at += n;
  }
  ::uselocale(before);
  return folded;
}

std::string stored_path(const std::string &path) { return path; }

bool names_device(const std::string &) { return false; }

// Limits of the machine ---------------------------------------------------

std::size_t terminal_columns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::uint64_t memory_available() {
  std::uint64_t memory = UINT64_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    memory =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  // Only the soft limits count, as those are what the kernel enforces. With 2097152 pages of 4096
  // bytes the memory is 8 GiB; a soft RLIMIT_AS of 2 GiB brings the answer down to 2 GiB.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
  }
  return memory;
}

std::uint64_t open_files_limit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return UINT64_MAX;
  // A process may raise its soft limit up to the hard one without special rights. From 1024 soft
  // and 4096 hard the answer becomes 4096, or stays 1024 if the system refuses. A second call
  // finds the two equal and changes nothing.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    const rlimit raised = {limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit.rlim_cur = limit.rlim_max;
  }
  return limit.rlim_cur == RLIM_INFINITY
             ? UINT64_MAX
             : static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string open_files_limit_shown(std::uint64_t limit) {
  return "ulimit -n " + std::to_string(limit);
}

// The terminal -------------------------------------------------------------

int read_input_byte() {
  char c;
  // The cast to unsigned char keeps a byte of 0xFF at 255, apart from the -1 that means the end or
  // a failure.
  return read_all(STDIN_FILENO, &c, 1) == 1 ? static_cast<unsigned char>(c)
                                            : -1;
}

namespace {

// The next byte if one arrives within the given time, else -1.
int read_input_within(int milliseconds) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  do
    r = ::poll(&p, 1, milliseconds);
  while (r < 0 && errno == EINTR);
  // A hang-up or an error can wake poll without any data; that counts as no byte.
  if (r <= 0 || !(p.revents & POLLIN))
    return -1;
  return read_input_byte();
}

// The settings to put back, reachable from a signal handler.
termios saved_settings;
// Tells the handler whether `saved_settings` holds something to put back. This type is one that a
// handler may read while the interrupted code is writing it.
volatile std::sig_atomic_t settings_changed = 0;
// SIGTSTP is here besides the ending signals because a stopped program also has to give the shell
// its terminal back in order. `previous_actions` runs parallel to this list, index by index.
const int key_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_actions[sizeof key_signals / sizeof(int)];

// Starts from the saved settings each time, so calling it again after a stop gives the same
// result. ISIG is left alone: Ctrl-C and Ctrl-Z still send their signals. VMIN 1 with VTIME 0
// makes a read wait until one byte is there.
void set_raw() {
  termios raw = saved_settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: what the user typed ahead stays readable.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Puts the terminal back, lets the signal's default action happen, and goes raw again if the
// program is continued. While a key is awaited, this replaces any handler that on_ending_signal()
// installed, so an ending signal ends the process directly here.
extern "C" void on_key_signal(int sig) {
  const int saved_errno = errno;
  if (settings_changed)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  // Take the signal's own action now. It is blocked while this handler
  // runs, so raising it without unblocking would only leave it pending and
  // bring it straight back here.
  struct sigaction default_action = {}, ours;
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(sig, &default_action, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(sig);
  // Only a stop returns here, once the program is continued (or at once
  // when no shell can stop it): the wait goes on.
  ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
  ::sigaction(sig, &ours, nullptr);
  if (settings_changed)
    set_raw();
  errno = saved_errno;
}

// One key is one press even when it sends several bytes: an escape sequence
// (arrows, function keys) or a multi-byte UTF-8 character.
void drop_rest_of_key(int first) {
  const int gap = 50; // the bytes of one key arrive together
  // Escape alone is a key too: nothing follows within the gap and the function returns. After "ESC
  // [" bytes are dropped up to a final one from 0x40 to 0x7E: F5 sends 1B 5B 31 35 7E, where 31
  // and 35 pass and 7E ends it. After "ESC O" one byte ends it. The bound of 16 keeps a flood of
  // input from holding the loop.
  if (first == 0x1b) {
    int c = read_input_within(gap);
    if (c == '[' || c == 'O') {
      bool csi = c == '[';
      for (int n = 0; n < 16; ++n) {
        c = read_input_within(gap);
        if (c < 0)
          break;
        if (!csi || (c >= 0x40 && c <= 0x7e))
          break;
      }
    }
    return;
  }
  // The lead byte of a UTF-8 character tells how many bytes follow: C3 one, E2 two, F0 three. "€"
  // is E2 82 AC, so two more are dropped.
  int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  for (int n = 0; n < more; ++n) {
    int c = read_input_within(gap);
    if (c < 0 || (c & 0xc0) != 0x80)
      break;
  }
}

} // namespace

void wait_for_one_key() {
  if (!::isatty(STDIN_FILENO) ||
      ::tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
    // A script answers "any key" with one character.
    read_input_byte();
    return;
  }
  struct sigaction action = {};
  action.sa_handler = on_key_signal;
  sigemptyset(&action.sa_mask);
  // A signal that was ignored (nohup, a background job) stays ignored.
  for (std::size_t i = 0; i < sizeof key_signals / sizeof(int); ++i) {
    ::sigaction(key_signals[i], nullptr, &previous_actions[i]);
    if (previous_actions[i].sa_handler != SIG_IGN)
      ::sigaction(key_signals[i], &action, nullptr);
  }
  // Set before the terminal is changed: a signal arriving between the two lines then restores
  // settings that are still in place, which does no harm, whereas the other order could leave the
  // terminal raw.
  settings_changed = 1;
  set_raw();

  // The handlers are installed without SA_RESTART, so a stop and continue may cut this read short
  // with EINTR; read_all() then starts it again.
  const int first = read_input_byte();
  if (first >= 0)
    drop_rest_of_key(first);

  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  settings_changed = 0;
  for (std::size_t i = 0; i < sizeof key_signals / sizeof(int); ++i)
    ::sigaction(key_signals[i], &previous_actions[i], nullptr);
}

// Signals that end a run ------------------------------------------------------

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The handler's whole work, safe wherever a thread is stopped: the first
// signal is noted, and a byte down a pipe wakes the thread that handles it.
int wake[2] = {-1, -1};
// 0 means that no signal has come, as signal numbers start at 1. It is atomic because the handler
// may run on one thread while others read it.
std::atomic<int> caught{0};

extern "C" void note_signal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  // Only the first signal changes 0 to its number and writes the byte; later ones find it set and
  // do nothing, so the handling thread is woken once. The number is stored before the write, so
  // that thread never reads 0.
  if (caught.compare_exchange_strong(none, sig)) {
    const char byte = 0;
    (void)!::write(wake[1], &byte, 1);
  }
  errno = saved_errno;
}

} // namespace

// The order matters: first the pipe, then the thread that reads it, and the signal actions last. A
// signal caught thus finds a pipe to write to, and when the pipe or the thread fails, the
// exception leaves the signals as they were.
void on_ending_signal(void (*handler)(int signal)) {
  if (::pipe(wake) != 0)
    throw std::system_error(errno, std::generic_category());
  for (int fd : wake)
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::thread([handler] {
    char byte;
    while (::read(wake[0], &byte, 1) != 1) {
    }
    handler(caught.load());
  }).detach();
  struct sigaction action = {};
  action.sa_handler = note_signal;
  // The rest of the program goes on while the signal is handled, so system calls that can be
  // restarted go on too instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : ending_signals) {
    struct sigaction before;
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      ::sigaction(sig, &action, nullptr);
  }
}

int ending_signal() { return caught.load(); }

// The default action is set first and the signal unblocked, since a blocked one would only stay
// pending after raise. Whoever waits for the process then sees it ended by that signal. The _exit
// is reached only if raise did not end it, and gives the shell's number for such an end: 130 for
// SIGINT, which is 2.
void end_by_signal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void wait_for_the_end() {
  // pause returns after each signal that a handler has dealt with, hence the loop.
  for (;;)
    ::pause();
}

} // namespace platform
