// Line input and key waits of the console, fed from strings and from pipes.
#include "console/console.h"
#include "fed_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Everything a console has not read yet.
std::string rest_of(Console &console) {
  std::string rest;
  for (int c = console.read_byte(); c >= 0; c = console.read_byte())
    rest += static_cast<char>(c);
  return rest;
}

std::string chars(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>(first + i % 26);
  return s;
}

// A name buffer with guard bytes behind its 40 characters.
struct GuardedBuffer {
  char bytes[48];
  GuardedBuffer() { std::memset(bytes, '#', sizeof bytes); }
  bool guard_intact() const {
    for (std::size_t i = 40; i < sizeof bytes; ++i)
      if (bytes[i] != '#')
        return false;
    return true;
  }
};

TEST(ReadLine, TakesAtMost39CharactersAndDropsUpTo100More) {
  const std::string long150 = chars(150);
  struct Case {
    const char *what;
    std::string input;
    std::string name;
    std::string rest;
  } cases[] = {
      {"short line", "abc\nnext", "abc", "next"},
      {"empty line", "\nnext", "", "next"},
      {"leading and trailing spaces", "  a b \nx", "  a b ", "x"},
      {"carriage return is a character", "abc\r\nx", "abc\r", "x"},
      {"exactly 39", chars(39) + "\nx", chars(39), "x"},
      {"40 cut to 39", chars(40) + "\nx", chars(39), "x"},
      {"45 cut to 39", chars(45) + "\nx", chars(39), "x"},
      // 39 kept, 99 dropped and the line end as the 100th.
      {"138 characters", chars(138) + "\nx", chars(39), "x"},
      // 39 kept, 100 dropped: the line end is left for the next read.
      {"139 characters", chars(139) + "\nx", chars(39), "\nx"},
      {"150 characters", long150 + "\nx", chars(39),
       long150.substr(139) + "\nx"},
      {"input ends inside the name", "abc", "abc", ""},
      {"input ends inside the dropped part", chars(60), chars(39), ""},
      {"input ends right after 39", chars(39), chars(39), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FedConsole console(c.input);
    GuardedBuffer buffer;
    EXPECT_TRUE(console.read_line(buffer.bytes));
    EXPECT_EQ(std::string(buffer.bytes), c.name);
    EXPECT_TRUE(buffer.guard_intact());
    EXPECT_EQ(rest_of(console), c.rest);
  }
}

TEST(ReadLine, TailOfALongLineIsTheNextLine) {
  const std::string line = chars(150, 'A');
  FedConsole console(line + "\nsecond\n");
  char buffer[40];
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_EQ(std::string(buffer), line.substr(0, 39));
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_EQ(std::string(buffer), line.substr(139));
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_EQ(std::string(buffer), "second");
  EXPECT_FALSE(console.read_line(buffer));
}

TEST(ReadLine, EndOfInputIsReportedOnlyWhenNothingIsLeft) {
  struct Case {
    const char *input;
    int lines; // reads that succeed before the input is seen to end
  } cases[] = {{"", 0}, {"\n", 1}, {"a\n", 1}, {"a", 1}, {"a\nb", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    FedConsole console(c.input);
    char buffer[40];
    for (int i = 0; i < c.lines; ++i)
      EXPECT_TRUE(console.read_line(buffer));
    std::strcpy(buffer, "stale");
    EXPECT_FALSE(console.read_line(buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(console.read_line(buffer));
  }
}

// Puts a pipe holding `bytes` (its writer closed) on standard input while it
// lives, and then gives back what was there before, also when the test
// process was started without standard input.
class StdinFromPipe {
public:
  explicit StdinFromPipe(const std::string &bytes) {
    int fds[2];
    if (::pipe(fds) != 0)
      throw std::runtime_error("pipe failed");
    // Above descriptor 0, which pipe() hands out when it is free.
    const int reader = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
    ::close(fds[0]);
    if (reader < 0)
      throw std::runtime_error("cannot move the pipe above descriptor 2");
    if (::write(fds[1], bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write to pipe");
    ::close(fds[1]);
    saved_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3); // -1: there was none
    if (::dup2(reader, STDIN_FILENO) != STDIN_FILENO)
      throw std::runtime_error("cannot put the pipe on standard input");
    ::close(reader);
  }
  ~StdinFromPipe() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  StdinFromPipe(const StdinFromPipe &) = delete;
  StdinFromPipe &operator=(const StdinFromPipe &) = delete;

private:
  int saved_;
};

TEST(TerminalConsoleOnAPipe, KeyWaitTakesExactlyOneByte) {
  // An escape sequence is three keys' worth on a pipe: a script answers each
  // wait with one character, whatever it is.
  StdinFromPipe in("k\x1b[A\nnext\n");
  TerminalConsole console;
  char buffer[40];
  console.wait_key();
  console.wait_key();
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_STREQ(buffer, "[A");
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_STREQ(buffer, "next");
  EXPECT_FALSE(console.read_line(buffer));
}

TEST(TerminalConsoleOnAPipe, LineReadLeavesTheRestForTheKeyWait) {
  // Reads must not run ahead of what they use: the byte after a line is the
  // answer to the next key wait.
  StdinFromPipe in("a\nbc\n");
  TerminalConsole console;
  char buffer[40];
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_STREQ(buffer, "a");
  console.wait_key();
  ASSERT_TRUE(console.read_line(buffer));
  EXPECT_STREQ(buffer, "c");
}

// A wait that never returns ends the test process instead of hanging it.
struct Deadline {
  Deadline() { ::alarm(5); }
  ~Deadline() { ::alarm(0); }
};

TEST(TerminalConsoleOnAPipe, KeyWaitReturnsAtEndOfInput) {
  Deadline deadline;
  StdinFromPipe in("");
  TerminalConsole console;
  console.wait_key();
  console.wait_key();
  EXPECT_EQ(console.read_byte(), -1);
}

} // namespace
