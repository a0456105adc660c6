#include "console.h"

#include "io/files.h"
#include "io/platform/platform.h"

#include <cerrno>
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
  const int failure =
      platform::write_text(fd, pending.data(), pending.size(), EIO) ? 0 : errno;
  pending.clear();
  return failure;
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
  return platform::read_input_byte();
}

void TerminalConsole::wait_key() {
  flush();
  platform::wait_for_one_key();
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
