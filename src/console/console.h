// The console the dialogue talks to: text out in program order, lines and
// single key presses in. The converter only sees this interface, so tests can
// feed it from a string.
#ifndef VALDOREN_CONSOLE_H
#define VALDOREN_CONSOLE_H

#include <cstddef>
#include <string>
#include <string_view>

class Console {
public:
  virtual ~Console() = default;

  // Queues text; nothing is translated, tabs included.
  virtual void write(std::string_view text) = 0;
  // Makes everything written so far visible.
  virtual void flush() = 0;
  // The next input byte, or -1 once the input has ended.
  virtual int read_byte() = 0;
  // Waits for one key press and throws it away; returns at once when the
  // input has ended.
  virtual void wait_key() = 0;

  // Reads a name the way the prompts want it: up to 39 characters, stopping
  // before the line end; then up to 100 more characters are dropped, through
  // the line end. Whatever lies beyond stays for the next read. Returns false
  // when the input ended before anything was typed.
  bool read_line(char buffer[40]);
};

// The process's own terminal (or whatever stands in for it on fd 0 and 1).
class TerminalConsole : public Console {
public:
  ~TerminalConsole() override;
  void write(std::string_view text) override;
  void flush() override;
  int read_byte() override;
  void wait_key() override;

private:
  std::string pending_;
};

// A console that shows nothing and reads nothing, for the command line; it
// passes text on to standard output (or the descriptor given) only when
// asked to be verbose.
class QuietConsole : public Console {
public:
  explicit QuietConsole(bool verbose, int fd = 1)
      : verbose_(verbose), fd_(fd) {}
  ~QuietConsole() override { flush(); }
  void write(std::string_view text) override;
  void flush() override;
  int read_byte() override { return -1; }
  void wait_key() override {}
  // The errno of the first write that failed, or 0.
  int failure() const { return failure_; }

private:
  bool verbose_;
  int fd_;
  int failure_ = 0;
  std::string pending_;
};

// The console of this process: standard input and output.
Console &terminal_console();

#endif
