// The one loop every output goes through: writes cut short or interrupted
// by a signal go on where they stopped, and a failed write gives its errno.
#include "io/platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> signals_caught{0};

void count_signal(int) { signals_caught.fetch_add(1); }

// Sets a signal's action for the length of a test.
class SignalAction {
public:
  SignalAction(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked write is interrupted
    sigaction(signal_, &action, &saved_);
  }
  ~SignalAction() { sigaction(signal_, &saved_, nullptr); }
  SignalAction(const SignalAction &) = delete;
  SignalAction &operator=(const SignalAction &) = delete;

private:
  int signal_;
  struct sigaction saved_ {};
};

TEST(WriteAll, InterruptedAndShortWritesGoOnWhereTheyStopped) {
  // Far more than a pipe holds, read slowly while the writer is signalled
  // again and again: its writes return early, some with EINTR, some with
  // part of the bytes taken.
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const SignalAction on_usr1(SIGUSR1, count_signal);
  signals_caught = 0;
  const pthread_t writer = pthread_self();
  std::string got;
  std::thread reader([&] {
    char piece[8192];
    for (;;) {
      pthread_kill(writer, SIGUSR1);
      const ssize_t n = ::read(p[0], piece, sizeof piece);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got.append(piece, static_cast<std::size_t>(n));
    }
  });
  const bool written =
      platform::write_all(p[1], bytes.data(), bytes.size(), EIO);
  const int failure = errno;
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_TRUE(written) << std::strerror(failure);
  EXPECT_GT(signals_caught.load(), 0);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST(WriteAll, AFailedWriteGivesItsErrno) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  const SignalAction no_sigpipe(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(platform::write_all(p[1], "x", 1, EIO));
  EXPECT_EQ(errno, EPIPE);
  ::close(p[1]);
  EXPECT_FALSE(platform::write_all(p[1], "x", 1, EIO));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(platform::write_all(p[1], "", 0, EIO)); // nothing to write
}

TEST(ReadAll, InterruptedAndShortReadsGoOnUntilTheEnd) {
  // Written in small pieces, the reader signalled before each: its reads
  // return early, some with EINTR, some with one piece of the many asked.
  std::string bytes(1 << 16, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 13 + i / 241);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const SignalAction on_usr1(SIGUSR1, count_signal);
  signals_caught = 0;
  const pthread_t reader = pthread_self();
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (::write(p[1], &bytes[at], 4096) != 4096)
        break;
    }
    ::close(p[1]);
  });
  std::string got(bytes.size() + 1, '\0');
  const ssize_t n = platform::read_all(p[0], &got[0], got.size());
  const int failure = errno;
  writer.join();
  ::close(p[0]);
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size())) << std::strerror(failure);
  EXPECT_GT(signals_caught.load(), 0);
  got.resize(bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST(ReadAll, AFailedReadGivesMinusOneAndItsErrno) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  ::close(p[1]);
  char c;
  errno = 0;
  EXPECT_EQ(platform::read_all(p[0], &c, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

} // namespace
