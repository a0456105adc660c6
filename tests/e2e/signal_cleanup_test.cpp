// A command-line run ended by a signal at any moment leaves the output's
// folder as it found it: the old image whole, and nothing of its own.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts the program with its standard streams on /dev/null.
pid_t start(const std::vector<std::string> &args) {
  std::vector<char *> argv{const_cast<char *>(VALDOREN_EXE)};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    signal(SIGTERM, SIG_DFL);
    execv(VALDOREN_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

} // namespace

TEST(SignalCleanup, KilledAtAnyMomentLeavesTheOldImageAndNoTemporary) {
  ScratchDir dir;
  // Large enough that a conversion takes some tens of milliseconds.
  const RunResult made = run_program(
      MKSAMPLE_EXE, {"-s", "32767x499", "-p", "big0", dir.path()}, "", 120);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string out = dir.write("old.tga", "the old image");
  const std::set<std::string> before = names_in(dir.path());

  int killed = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int delay_ms = 0; delay_ms <= 60; delay_ms += 10) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " +
                   std::to_string(delay_ms) + " ms");
      const pid_t pid = start({dir.path(), out});
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(pid, signal);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_EQ(names_in(dir.path()), before);
      if (WIFSIGNALED(status)) {
        ++killed;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(read_file(out), "the old image");
      } else {
        // Done before the signal came: the image is whole.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(out).size(), 786u + 32767u * 499u);
        dir.write("old.tga", "the old image");
      }
    }
  }
  // Most runs are caught while converting, or nothing was shown.
  EXPECT_GT(killed, 5);
}
