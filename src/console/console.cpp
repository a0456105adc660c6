#include "console.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

bool Console::read_line(char buffer[40]) {
  // Stop before the line end; it is the first of the dropped characters.
  std::size_t stored = 0;
  int c = read_byte();
  if (c < 0) {
    buffer[0] = '\0';
    return false;
  }
  while (c >= 0 && c != '\n' && stored < 39) {
    buffer[stored++] = static_cast<char>(c);
    if (stored < 39)
      c = read_byte();
  }
  buffer[stored] = '\0';
  if (stored == 39)
    c = read_byte();
  for (int dropped = 1; c >= 0 && c != '\n' && dropped < 100; ++dropped)
    c = read_byte();
  return true;
}

namespace {

// Everything queued goes out; a console that went away is not worth dying
// over, so a failed write drops the rest. Returns the write's errno, or 0.
int write_out(std::string &pending, int fd = STDOUT_FILENO) {
  std::size_t done = 0;
  int failure = 0;
  while (done < pending.size()) {
    ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  pending.clear();
  return failure;
}

int read_stdin() {
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1)
      return c;
    if (n < 0 && errno == EINTR)
      continue;
    return -1;
  }
}

// The next byte if one arrives within the given time, else -1.
int read_stdin_within(int milliseconds) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  do
    r = ::poll(&p, 1, milliseconds);
  while (r < 0 && errno == EINTR);
  if (r <= 0 || !(p.revents & POLLIN))
    return -1;
  return read_stdin();
}

// The settings to put back, reachable from a signal handler.
termios saved_settings;
volatile std::sig_atomic_t settings_changed = 0;
const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_actions[sizeof caught_signals / sizeof(int)];

void set_raw() {
  termios raw = saved_settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: what the user typed ahead stays readable.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void on_signal(int sig) {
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
  if (first == 0x1b) {
    int c = read_stdin_within(gap);
    if (c == '[' || c == 'O') {
      bool csi = c == '[';
      for (int n = 0; n < 16; ++n) {
        c = read_stdin_within(gap);
        if (c < 0)
          break;
        if (!csi || (c >= 0x40 && c <= 0x7e))
          break;
      }
    }
    return;
  }
  int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  for (int n = 0; n < more; ++n) {
    int c = read_stdin_within(gap);
    if (c < 0 || (c & 0xc0) != 0x80)
      break;
  }
}

} // namespace

TerminalConsole::~TerminalConsole() { flush(); }

void TerminalConsole::write(std::string_view text) {
  pending_ += text;
  if (pending_.size() >= 4096)
    flush();
}

void TerminalConsole::flush() { write_out(pending_); }

int TerminalConsole::read_byte() {
  flush();
  return read_stdin();
}

void TerminalConsole::wait_key() {
  flush();
  if (!::isatty(STDIN_FILENO) ||
      ::tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
    // A script answers "any key" with one character.
    read_stdin();
    return;
  }
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // A signal that was ignored (nohup, a background job) stays ignored.
  for (std::size_t i = 0; i < sizeof caught_signals / sizeof(int); ++i) {
    ::sigaction(caught_signals[i], nullptr, &previous_actions[i]);
    if (previous_actions[i].sa_handler != SIG_IGN)
      ::sigaction(caught_signals[i], &action, nullptr);
  }
  settings_changed = 1;
  set_raw();

  int first = read_stdin();
  if (first >= 0)
    drop_rest_of_key(first);

  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  settings_changed = 0;
  for (std::size_t i = 0; i < sizeof caught_signals / sizeof(int); ++i)
    ::sigaction(caught_signals[i], &previous_actions[i], nullptr);
}

void QuietConsole::write(std::string_view text) {
  if (verbose_)
    pending_ += text;
}

void QuietConsole::flush() {
  const int failure = write_out(pending_, fd_);
  if (failure_ == 0)
    failure_ = failure;
}

Console &terminal_console() {
  static TerminalConsole console;
  return console;
}
