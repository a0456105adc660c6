// A command-line run ended by a signal at any moment leaves the output's
// folder as it found it: the old image whole, and nothing of its own.
//
// The moments are taken from the time a whole run takes here and now,
// measured first: on a quiet machine a run may take a few milliseconds, on
// a busy one a hundred times as long.
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point then) {
  return std::chrono::duration<double>(Clock::now() - then).count();
}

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
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// How long a whole run of `args` takes here and now, `prepare` called
// before each: the shortest of three, each of which must succeed; the
// longest in `longest`, when given.
double measured_run(const std::vector<std::string> &args,
                    const std::function<void()> &prepare,
                    double *longest = nullptr) {
  double shortest = 0;
  for (int n = 0; n < 3; ++n) {
    prepare();
    const Clock::time_point started = Clock::now();
    const pid_t pid = start(args);
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = seconds_since(started);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a whole run failed: " << status;
    shortest = n == 0 ? took : std::min(shortest, took);
    if (longest)
      *longest = n == 0 ? took : std::max(*longest, took);
  }
  return shortest;
}

// One round: the signal sent, how long after the start, and how the run
// ended and how long after the signal.
struct Round {
  int number = 0;
  int signal = 0;
  double delay = 0;
  int status = 0;
  double after_signal = 0;
  bool signalled() const {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
  }
};

// Runs `args` again and again, each time sending one of `signals` at a
// moment spread over a whole run (`whole` seconds, measured), until
// `wanted` runs were caught part way, as `judge` tells from each round
// (which it checks too), or four times as many rounds have gone. A run
// that ended before its signal shows the machine has become quicker: the
// moments after it come sooner. Returns the runs caught.
int signal_at_moments(const std::vector<std::string> &args,
                      const std::vector<int> &signals, double whole, int wanted,
                      const std::function<void()> &prepare,
                      const std::function<bool(const Round &)> &judge) {
  constexpr int moments = 8;
  double span = whole;
  int caught = 0;
  for (int n = 0; caught < wanted && n < 4 * wanted; ++n) {
    Round round;
    round.number = n;
    round.signal = signals[static_cast<std::size_t>(n) % signals.size()];
    round.delay = span * (n % moments + 0.5) / moments;
    SCOPED_TRACE("round " + std::to_string(n) + ": signal " +
                 std::to_string(round.signal) + " after " +
                 std::to_string(round.delay * 1000) + " ms of a run of " +
                 std::to_string(whole * 1000) + " ms");
    prepare();
    const pid_t pid = start(args);
    if (pid <= 0) {
      ADD_FAILURE() << "cannot start the program";
      return caught;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(round.delay));
    kill(pid, round.signal);
    const Clock::time_point sent = Clock::now();
    // One hang is enough to tell.
    if (!ended_within(pid, 10 * whole + 1, round.status)) {
      ADD_FAILURE() << "still running long after the signal";
      return caught;
    }
    round.after_signal = seconds_since(sent);
    if (!WIFSIGNALED(round.status))
      span *= 0.75;
    caught += judge(round);
  }
  return caught;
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
  const std::vector<std::string> args = {dir.path(), out};
  const auto old_image = [&] { dir.write("old.tga", "the old image"); };
  const double whole = measured_run(args, old_image);

  constexpr int wanted = 12;
  const int caught =
      signal_at_moments(args, {SIGTERM, SIGINT, SIGHUP}, whole, wanted,
                        old_image, [&](const Round &r) {
                          EXPECT_EQ(names_in(dir.path()), before);
                          const std::string image = read_file(out);
                          // Done before the signal came, or in the instant
                          // after: the new image is whole.
                          if (image.size() == 786u + 32767u * 499u)
                            return false;
                          EXPECT_TRUE(r.signalled()) << r.status;
                          EXPECT_EQ(image, "the old image");
                          return r.signalled();
                        });
  EXPECT_EQ(caught, wanted) << "too few runs caught while converting";
}

namespace {

// The image and sidecars a catalogue writes for a transfer, by the ending
// of their names.
std::map<std::string, std::string> parts_of(const ScratchDir &dir,
                                            const std::string &transfer) {
  const std::string single = dir.file("single.tga");
  const RunResult made = run_valdoren({dir.file(transfer), single}, "");
  EXPECT_EQ(made.status, 0) << made.err;
  return {{".tga", read_file(single)},
          {".tgw", read_file(dir.file("single.tgw"))},
          {".tga.aux.xml", read_file(dir.file("single.tga.aux.xml"))},
          {".prj", read_file(dir.file("single.prj"))}};
}

// A name's stem and ending: "t7" and ".tga.aux.xml".
std::pair<std::string, std::string> split(const std::string &file) {
  const std::size_t dot = file.find('.');
  return {file.substr(0, dot),
          dot == std::string::npos ? "" : file.substr(dot)};
}

} // namespace

// A catalogue ended by a signal, while any number of its threads are putting
// images in place, ends at once and leaves only whole images, each with its
// sidecars: no partial one, no sidecar without its image, no temporary.
TEST(SignalCleanup, ACatalogueEndsAtOnceLeavingOnlyWholeImages) {
  ScratchDir dir;
  write_placed_transfer(dir, "ground");
  const std::map<std::string, std::string> expected = parts_of(dir, "ground");
  constexpr int transfers = 600;
  const std::string outdir = dir.file("out");
  std::vector<std::string> args = {"--outdir", outdir, "-j", "15"};
  for (int n = 0; n < transfers; ++n)
    args.push_back(dir.link("t" + std::to_string(n), dir.file("ground")));
  const auto empty_outdir = [&] { std::filesystem::remove_all(outdir); };
  double longest = 0;
  const double whole = measured_run(args, empty_outdir, &longest);

  constexpr int wanted = 15;
  const int caught = signal_at_moments(
      args, {SIGINT, SIGTERM, SIGHUP}, whole, wanted, empty_outdir,
      [&](const Round &r) {
        // At once: sooner than a whole run took here. The rest of a run
        // caught late is shorter than the machine's noise under load, so
        // the bound is the longest whole run measured, not the rest; a
        // catalogue that went on converting would still pass it only when
        // caught at its very end.
        EXPECT_LT(r.after_signal, longest);
        if (!WIFSIGNALED(r.status))
          EXPECT_EQ(WEXITSTATUS(r.status), 0); // done before the signal came
        else
          EXPECT_TRUE(r.signalled()) << r.status;
        // Every name is an image or one of its sidecars, and comes with the
        // other three, each as a run of its own writes it.
        std::map<std::string, int> parts;
        const std::set<std::string> names = names_in(outdir);
        for (const std::string &file : names) {
          const auto [stem, kind] = split(file);
          const auto e = expected.find(kind);
          if (e == expected.end() || stem.empty()) {
            ADD_FAILURE() << "stray " << file;
            continue;
          }
          EXPECT_TRUE(read_file(outdir + "/" + file) == e->second) << file;
          ++parts[stem];
        }
        for (const auto &[stem, count] : parts)
          EXPECT_EQ(count, 4) << stem << " lacks an image or a sidecar";
        // Caught part way: some images written, not all.
        return r.signalled() && !names.empty() && names.size() < 4u * transfers;
      });
  EXPECT_EQ(caught, wanted) << "too few runs caught part way";
}

// Whether the build makes new files without names: the plain POSIX build
// names every new one, and SIGKILL leaves it as far as it was written.
#ifdef VALDOREN_PLAIN_POSIX
constexpr bool unnamed_files = false;
#else
constexpr bool unnamed_files = true;
#endif

// SIGKILL cannot be caught: a catalogue killed at any moment leaves what
// its renames had done by then. They are ordered so that no image ever
// stands beside sidecars that describe another one: an image's old
// sidecars go aside first, then the new image takes its name, then its new
// sidecars come. What may be seen is an old image with some of its old
// sidecars, or a new one with some of its new ones; a sidecar never stands
// without an image. Hidden names may hold whole old or new files, and
// where every new file is named, a new one as far as it was written.
TEST(SignalCleanup, AKilledCatalogueNeverLeavesSidecarsOfAnotherImage) {
  ScratchDir dir;
  write_placed_transfer(dir, "ground");
  const std::map<std::string, std::string> fresh = parts_of(dir, "ground");
  std::map<std::string, std::string> old;
  for (const auto &[kind, text] : fresh)
    old[kind] = "an older " + kind + " of another image";
  constexpr int transfers = 300;
  const std::string outdir = dir.file("out");
  std::vector<std::string> args = {"--outdir", outdir, "-j", "15"};
  for (int n = 0; n < transfers; ++n)
    args.push_back(dir.link("t" + std::to_string(n), dir.file("ground")));
  // Every other transfer replaces an image and sidecars of an older run.
  const auto older_run = [&] {
    std::filesystem::remove_all(outdir);
    std::filesystem::create_directory(outdir);
    for (int n = 0; n < transfers; n += 2)
      for (const auto &[kind, text] : old)
        dir.write("out/t" + std::to_string(n) + kind, text);
  };
  const double whole = measured_run(args, older_run);

  constexpr int wanted = 15;
  const int caught = signal_at_moments(
      args, {SIGKILL}, whole, wanted, older_run, [&](const Round &r) {
        if (!WIFSIGNALED(r.status)) {
          EXPECT_EQ(WEXITSTATUS(r.status), 0); // done before the signal came
        }
        // Per transfer, which of its files are new and which old.
        std::map<std::string, std::map<std::string, bool>> seen;
        std::size_t news = 0;
        for (const std::string &file : names_in(outdir)) {
          const std::string text = read_file(outdir + "/" + file);
          const auto [stem, kind] = split(file);
          if (stem.empty()) { // hidden: an old or a new file, whole
            bool allowed = false;
            for (const auto &[k, t] : fresh)
              allowed |=
                  text == t || text == old.at(k) ||
                  (!unnamed_files && t.compare(0, text.size(), text) == 0);
            EXPECT_TRUE(allowed) << file << " holds a part of a file";
            continue;
          }
          const auto f = fresh.find(kind);
          if (f == fresh.end()) {
            ADD_FAILURE() << "stray " << file;
            continue;
          }
          const bool is_new = text == f->second;
          EXPECT_TRUE(is_new || text == old.at(kind))
              << file << " is neither the old file nor the new one";
          seen[stem][kind] = is_new;
          news += is_new;
        }
        bool incomplete = false;
        for (const auto &[stem, kinds] : seen) {
          const auto image = kinds.find(".tga");
          incomplete |=
              kinds.size() < 4 || image == kinds.end() || !image->second;
          for (const auto &[kind, is_new] : kinds) {
            if (kind == ".tga")
              continue;
            if (image == kinds.end())
              ADD_FAILURE() << stem << kind << " stands without its image";
            else if (is_new != image->second)
              ADD_FAILURE() << stem << kind << " is "
                            << (is_new ? "new" : "old") << " beside an "
                            << (image->second ? "new" : "old") << " image";
          }
        }
        return r.signalled() && news > 0 &&
               (incomplete || seen.size() < transfers);
      });
  EXPECT_EQ(caught, wanted) << "too few runs killed part way";
}
