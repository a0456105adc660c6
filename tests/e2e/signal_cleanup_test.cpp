// A command-line run ended by a signal at any moment leaves the output's
// folder as it found it: the old image whole, and nothing of its own.
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
      signal(sig, SIG_DFL);
    execv(VALDOREN_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to `seconds` for the child; kills it when it has not ended.
bool ended_within(pid_t pid, double seconds, int &status) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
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

// A catalogue ended by a signal, while any number of its threads are putting
// images in place, ends at once and leaves only whole images, each with its
// sidecars: no partial one, no sidecar without its image, no temporary.
TEST(SignalCleanup, ACatalogueEndsAtOnceLeavingOnlyWholeImages) {
  ScratchDir dir;
  write_placed_transfer(dir, "ground");
  const std::string single = dir.file("single.tga");
  const RunResult made = run_valdoren({dir.file("ground"), single}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  const std::map<std::string, std::string> expected = {
      {".tga", read_file(single)},
      {".tgw", read_file(dir.file("single.tgw"))},
      {".tga.aux.xml", read_file(dir.file("single.tga.aux.xml"))},
      {".prj", read_file(dir.file("single.prj"))}};

  constexpr int transfers = 200;
  std::vector<std::string> names;
  for (int n = 0; n < transfers; ++n) {
    names.push_back("t" + std::to_string(n));
    dir.link(names.back(), dir.file("ground"));
  }

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int killed = 0;
  for (int round = 0; round < 45; ++round) {
    const int signal = signals[round % 3];
    // Spread over the run, which takes some tens of milliseconds.
    const int delay_us = 1000 * (round % 15) * 4 + 300 * (round % 7);
    SCOPED_TRACE("round " + std::to_string(round) + ": signal " +
                 std::to_string(signal) + " after " + std::to_string(delay_us) +
                 " us");
    ScratchDir out;
    std::vector<std::string> args = {"--outdir", out.path(), "-j", "15"};
    for (const std::string &name : names)
      args.push_back(dir.file(name));
    const pid_t pid = start(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, signal);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    // One hang is enough to tell.
    ASSERT_TRUE(ended_within(pid, 3, status))
        << "still running 3 s after the signal";
    EXPECT_LT(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent)
            .count(),
        1.0);
    if (WIFSIGNALED(status)) {
      ++killed;
      EXPECT_EQ(WTERMSIG(status), signal);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0); // done before the signal came
    }
    // Every name is an image or one of its sidecars, and comes with the
    // other three, each as a run of its own writes it.
    std::map<std::string, int> parts;
    for (const std::string &file : names_in(out.path())) {
      const std::size_t dot = file.find('.');
      const std::string stem = file.substr(0, dot);
      const std::string kind = dot == std::string::npos ? "" : file.substr(dot);
      const auto e = expected.find(kind);
      if (e == expected.end() || stem.empty()) {
        ADD_FAILURE() << "stray " << file;
        continue;
      }
      EXPECT_TRUE(read_file(out.file(file)) == e->second) << file;
      ++parts[stem];
    }
    for (const auto &[stem, count] : parts)
      EXPECT_EQ(count, 4) << stem << " lacks an image or a sidecar";
  }
  // Most runs are caught in the middle.
  EXPECT_GT(killed, 20);
}
