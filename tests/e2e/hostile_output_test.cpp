// Output that cannot be turned against the user: closed standard
// descriptors, a second user swapping the new file for a link, OUTPUT naming
// an open descriptor, FIFOs with a reader, signals while the image is
// written, memory limits, folders deeper than a path may be long.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs a shell command line with the built program as "$V" and the
// sample's modules as "$L" and "$C".
RunResult shell(const std::string &script, double timeout = 10) {
  return run_program(
      "/bin/sh",
      {"-c", script, "sh", VALDOREN_EXE, sample_ldef(), sample_cel0()}, "",
      timeout);
}
const char *const shell_names = "V=$1; L=$2; C=$3; ";

bool is_regular(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program's arguments for a run in a mount namespace of its own where
// /proc is an empty folder: unnamed files could never be named there, so
// the command line falls back on a named temporary. Run as "unshare" (root
// only); the program keeps unshare's process.
std::vector<std::string> without_proc(const std::vector<std::string> &args) {
  std::vector<std::string> all = {
      "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
      VALDOREN_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Whether the build makes new files without names: the plain POSIX build
// has no such files, and names every new one.
#ifdef VALDOREN_PLAIN_POSIX
constexpr bool unnamed_files = false;
#else
constexpr bool unnamed_files = true;
#endif

// Whether runs without /proc can be made here: root, with unshare.
bool can_hide_proc() {
#ifdef VALDOREN_ASAN
  return false;
#else
  return geteuid() == 0 && !find_program("unshare").empty();
#endif
}

// ---------------------------------------------------------------------------
// Closed standard descriptors: no file of the program takes their place.

struct Closed {
  const char *label;
  const char *redirections;
  int status;
  const char *err; // what standard error holds, when it is open
};

void PrintTo(const Closed &c, std::ostream *os) { *os << c.label; }

class ClosedStandardDescriptors : public ::testing::TestWithParam<Closed> {};

TEST_P(ClosedStandardDescriptors, TheImageIsWholeAndNothingElseIsInIt) {
  const Closed &c = GetParam();
  const std::string expected = sample_image();
  ScratchDir dir;
  const std::string out = dir.file("o.tga");
  RunResult r =
      shell(std::string(shell_names) + "exec \"$V\" -v \"$L\" \"$C\" " + out +
            " " + c.redirections);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
  EXPECT_TRUE(read_file(out) == expected);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"o.tga"});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ClosedStandardDescriptors,
    ::testing::Values(
        // The -v lines cannot be written: said so, after the image.
        Closed{"Output", ">&-", 1,
               "valdoren: standard output: Bad file descriptor\n"},
        Closed{"Input", "<&-", 0, ""}, Closed{"ErrorOutput", "2>&-", 0, ""},
        Closed{"AllThree", "<&- >&- 2>&-", 1, ""}),
    [](const ::testing::TestParamInfo<Closed> &info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------
// A second user who may write in the output folder renames every new file
// of the program aside and puts a link to a file of the runner's in its
// place, again and again, while conversions run.

// Run as the file system allows (an unnamed new file), and without /proc
// (a named temporary, which the other user does get to swap).
class SharedFolder : public ::testing::TestWithParam<bool> {};

TEST_P(SharedFolder, ANewFileSwappedForALinkWritesNothingThroughIt) {
  const bool named = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run the other user as nobody";
  if (!named && !unnamed_files)
    GTEST_SKIP() << "this build makes no unnamed files";
  // Where every new file is named, no /proc needs hiding to see that.
  const bool hide_proc = named && unnamed_files;
  if (hide_proc && !can_hide_proc())
    GTEST_SKIP() << "no run without /proc here";
  if (!outside_tool("setpriv"))
    return;
  ScratchDir private_dir;
  const std::string victim = private_dir.write("victim", "root's own\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  // A big transfer keeps each run long: the window between making the new
  // file and writing it is the whole reading of the cell module.
  ScratchDir transfer;
  RunResult made =
      run_program(MKSAMPLE_EXE, {"-s", "4000x499", transfer.path()}, "", 60);
  ASSERT_EQ(made.status, 0) << made.err;
  ScratchDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0); // no sticky bit

  const std::string script =
      "cd \"$1\" || exit 1; while :; do for f in .valdoren-??????; do "
      "[ -f \"$f\" ] && [ ! -L \"$f\" ] && mv -f \"$f\" \"$f.aside\" && "
      "ln -s \"$2\" \"$f\"; done; done";
  const pid_t other =
      start_program(find_program("setpriv"),
                    {"--reuid=65534", "--regid=65534", "--clear-groups",
                     "/bin/sh", "-c", script, "sh", shared.path(), victim});
  // The other user's loop is running before the first conversion starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const int runs = 20;
  int replaced = 0;
  std::string first_image;
  for (int i = 0; i < runs; ++i) {
    const std::string out = shared.file("o" + std::to_string(i) + ".tga");
    RunResult r =
        hide_proc ? run_program(find_program("unshare"),
                                without_proc({transfer.path(), out}), "", 30)
                  : run_valdoren({transfer.path(), out}, "", 30);
    if (r.status == 0) {
      EXPECT_TRUE(is_regular(out)) << out;
      const std::string image = read_file(out);
      if (first_image.empty())
        first_image = image;
      EXPECT_TRUE(image == first_image) << out;
      EXPECT_EQ(image.size(), 786u + 4000u * 499u);
    } else {
      // Caught: the named temporary, or an unnamed file in the instant
      // between naming it and the rename.
      EXPECT_EQ(r.status, 1);
      // What the other user planted is not moved to the target.
      struct stat info;
      EXPECT_FALSE(lstat(out.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
      EXPECT_NE(r.err.find("replaced by someone else"), std::string::npos)
          << r.err;
      ++replaced;
    }
  }
  kill(other, SIGKILL);
  wait_for(other);
  EXPECT_EQ(read_file(victim), "root's own\n");
  if (!named) { // nothing named to swap while the image is written
    EXPECT_LT(replaced, runs);
  }
}

INSTANTIATE_TEST_SUITE_P(NewFiles, SharedFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Named" : "Unnamed");
                         });

// A link that leads nowhere is replaced itself, as a missing target is
// made: nothing is created where it points.
TEST(OutputLinks, ADanglingLinkIsReplacedNotFollowed) {
  const std::string expected = sample_image();
  ScratchDir dir, elsewhere;
  const std::string link = dir.link("o.tga", elsewhere.file("planted"));
  RunResult r = run_valdoren({sample_ldef(), sample_cel0(), link}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_regular(link));
  EXPECT_TRUE(read_file(link) == expected);
  EXPECT_TRUE(names_in(elsewhere.path()).empty());
}

// ---------------------------------------------------------------------------
// OUTPUT naming a descriptor the shell opened: written through it, in place.

struct InPlace {
  const char *label;
  const char *script; // writes into "$F"
  const char *before; // what the file holds before
  const char *head;   // and what it holds around the image afterwards
  const char *tail;
};

void PrintTo(const InPlace &c, std::ostream *os) { *os << c.label; }

class DescriptorOutput : public ::testing::TestWithParam<InPlace> {};

TEST_P(DescriptorOutput, IsWrittenAsTheShellSetItUp) {
  const InPlace &c = GetParam();
#ifdef VALDOREN_PLAIN_POSIX
  // The plain POSIX build knows no /proc: such a path is a file's like any
  // other, and that file is replaced.
  if (std::string(c.label) == "ThroughProc")
    GTEST_SKIP() << "a /proc path names no descriptor in this build";
#endif
  const std::string expected = sample_image();
  ScratchDir dir;
  const std::string f = dir.write("f", c.before);
  RunResult r = shell(std::string(shell_names) + "F=" + f + "; " + c.script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(f) == c.head + expected + c.tail);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f"});
}

INSTANTIATE_TEST_SUITE_P(
    Shells, DescriptorOutput,
    ::testing::Values(
        InPlace{"AppendedToALog", "\"$V\" \"$L\" \"$C\" /dev/stdout >> \"$F\"",
                "what the log held\n", "what the log held\n", ""},
        InPlace{"BetweenTwoLines",
                "{ echo a; \"$V\" \"$L\" \"$C\" /dev/stdout; echo b; } > "
                "\"$F\"",
                "", "a\n", "b\n"},
        InPlace{"AnyDescriptor",
                "{ echo a >&3; \"$V\" \"$L\" \"$C\" /dev/fd/3; echo b >&3; } "
                "3> \"$F\"",
                "", "a\n", "b\n"},
        InPlace{"ThroughProc",
                "\"$V\" \"$L\" \"$C\" /proc/self/fd/4 4>> \"$F\"", "x", "x",
                ""}),
    [](const ::testing::TestParamInfo<InPlace> &info) {
      return std::string(info.param.label);
    });

TEST(DescriptorOutput, ADescriptorThatCannotTakeTheImageIsRefused) {
  const struct {
    const char *output;
    const char *fault;
  } cases[] = {
      {"/dev/fd/7", "names descriptor 7, which is not open"},
      {"/dev/stdin", "names descriptor 0, which is not open for writing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = shell(std::string(shell_names) + "\"$V\" \"$L\" \"$C\" " +
                        c.output + " < /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("valdoren: ") + c.output + ": " + c.fault + "\n");
  }
}

// ---------------------------------------------------------------------------
// -v lines that cannot be written: the image is whole and in place, and the
// failure is told, not died of.

TEST(VerboseLines, ThatCannotBeWrittenAreReported) {
  const std::string expected = sample_image();
  const struct {
    const char *label;
    const char *script; // runs the program with its lines into >&4
    const char *reason;
  } cases[] = {
      // The FIFO's one reader (descriptor 3) is closed before the run.
      {"a reader that has gone",
       "mkfifo \"$D/p\" && exec 3<>\"$D/p\" 4>\"$D/p\" 3<&-; ", "Broken pipe"},
      {"a full device", "exec 4>/dev/full; ", "No space left on device"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    RunResult r = shell(std::string(shell_names) + "D=" + dir.path() + "; " +
                        c.script + "\"$V\" -v \"$L\" \"$C\" " + out + " >&4");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("valdoren: standard output: ") + c.reason + "\n");
    EXPECT_TRUE(read_file(out) == expected);
  }
}

// ---------------------------------------------------------------------------
// A FIFO with a reader: opened once, so the reader sees the whole image and
// then its end. Every close() of the program is slowed down, so that a
// reader that saw an end early has long gone before the program opens the
// FIFO again.

// Reads a FIFO as `cat` would: until an end comes after a writer came.
class FifoReader {
public:
  explicit FifoReader(const std::string &path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
          break;
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0)
          got_.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EAGAIN)
          break;
      }
      close(fd_);
    });
  }
  ~FifoReader() {
    if (thread_.joinable())
      thread_.join();
  }
  bool opened() const { return fd_ >= 0; }
  // What came, once the reader has seen the end.
  const std::string &got() {
    thread_.join();
    return got_;
  }

private:
  int fd_;
  std::string got_;
  std::thread thread_;
};

RunResult run_with_slow_close(const std::vector<std::string> &args,
                              const std::string &input) {
#ifdef VALDOREN_ASAN
  // Its leak check cannot run under ptrace: the runs are not slowed here.
  return run_valdoren(args, input);
#else
  std::vector<std::string> traced = {
      "-o",          "/dev/null", "-e",
      "trace=close", "-e",        "inject=close:delay_exit=100000",
      VALDOREN_EXE};
  traced.insert(traced.end(), args.begin(), args.end());
  return run_program(find_program("strace"), traced, input, 10);
#endif
}

TEST(Fifo, AReaderGetsTheWholeImage) {
  if (!outside_tool("strace"))
    return;
  const std::string expected = sample_image();
  SampleDir s;
  const std::string fifo = s.dir.file("p");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char *label;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"command line", {sample_ldef(), sample_cel0(), fifo}, ""},
      {"dialogue", {}, dialogue::answers(s.ldef, s.cel0, fifo)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.opened());
    RunResult r = run_with_slow_close(c.args, c.input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(reader.got() == expected) << reader.got().size() << " bytes";
  }
}

// ---------------------------------------------------------------------------
// A signal while the image is being written leaves no part of it.

// The largest transfer, made once: its image takes long enough to write
// that the run can be caught in the middle.
class WhileWriting : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    big_ = new ScratchDir;
    RunResult made =
        run_program(MKSAMPLE_EXE, {"-s", "32767x499", big_->path()}, "", 60);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete big_;
    big_ = nullptr;
  }
  static ScratchDir *big_;
};
ScratchDir *WhileWriting::big_ = nullptr;

// Bytes a process has written so far, -1 once it cannot be read.
long long bytes_written(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "wchar:")
      return value;
  return -1;
}

TEST_F(WhileWriting, ASignalLeavesNoPartialImage) {
  const long long image = 786LL + 32767LL * 499LL;
  enum Mode { dialogue, command_line, named_temporary };
  const char *const mode_names[] = {"dialogue", "command line",
                                    "command line, named temporary"};
  for (const Mode mode : {dialogue, command_line, named_temporary}) {
    // Where every new file is named, the command line already shows that.
    if (mode == named_temporary && !unnamed_files)
      continue;
    if (mode == named_temporary && !can_hide_proc()) {
      std::printf("[   NOTE   ] no run without /proc here (root, unshare)\n");
      continue;
    }
    // No handler runs on SIGKILL or a CPU limit's SIGXCPU: only a file
    // without a name leaves nothing then.
    std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    if (mode == command_line && unnamed_files) {
      signals.push_back(SIGKILL);
      signals.push_back(SIGXCPU);
    }
    for (const int sig : signals) {
      SCOPED_TRACE(std::string(mode_names[mode]) + ", signal " +
                   std::to_string(sig));
      ScratchDir dir;
      InFolder here(dir.path());
      const std::string ldef = big_->file("0042LDEF.DDF");
      const std::string cel0 = big_->file("0042CEL0.DDF");
      bool caught = false;
      for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        const pid_t pid =
            mode == dialogue
                ? start_program(VALDOREN_EXE, {},
                                dialogue::answers(ldef, cel0, "o.tga"))
            : mode == command_line
                ? start_program(VALDOREN_EXE, {ldef, cel0, "o.tga"})
                : start_program(find_program("unshare"),
                                without_proc({ldef, cel0, "o.tga"}));
        ASSERT_GT(pid, 0);
        // Sent once a good part of the image, and not all of it, is out.
        for (;;) {
          const long long n = bytes_written(pid);
          if (n < 0 || n >= image)
            break;
          if (n > image / 8) {
            kill(pid, sig);
            caught = true;
            break;
          }
        }
        const int status = wait_for(pid);
        if (caught && WIFEXITED(status) && WEXITSTATUS(status) == 0)
          caught = false; // finished before the signal came
        // The signal read the count of a moment before, and came once the
        // image was whole and in place: nothing partial to look for.
        if (caught && names_in(dir.path()) == std::set<std::string>{"o.tga"} &&
            static_cast<long long>(read_file("o.tga").size()) == image)
          caught = false;
        if (caught) {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
          EXPECT_TRUE(names_in(dir.path()).empty());
        }
        unlink("o.tga");
      }
      EXPECT_TRUE(caught) << "no run was caught while writing";
    }
  }
}

// ---------------------------------------------------------------------------
// Memory.

// The least address space, to a KiB, in which the program converts a 2 x 2
// transfer: what the loader, the C library and the program map before any
// raster. A dynamic program maps its shared libraries there, a static one
// next to nothing, so limits are set above this and not at fixed figures.
rlim_t baseline_kib(ScratchDir &dir) {
  const std::string small = dir.file("small");
  mkdir(small.c_str(), 0755);
  RunResult made = run_program(MKSAMPLE_EXE, {"-s", "2x2", small}, "", 60);
  EXPECT_EQ(made.status, 0) << made.err;
  rlim_t fails = 0, converts = rlim_t{1} << 22; // 4 GiB converts
  while (converts - fails > 1) {
    const rlim_t kib = fails + (converts - fails) / 2;
    RunLimits limits;
    limits.address_space = kib * 1024;
    const RunResult r =
        run_valdoren({small, dir.file("small.tga")}, "", 20, limits);
    (r.status == 0 ? converts : fails) = kib;
  }
  unlink(dir.file("small.tga").c_str());
  return converts;
}

// Under any limit of the address space above the program's own baseline, a
// run either converts or stops with the line that names the raster.
TEST(Memory, EveryAllocationFailureNamesTheRaster) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
  if (emulated())
    GTEST_SKIP() << "under qemu the address space is the emulator's, with "
                    "its own reservations and code cache: no baseline or limit "
                    "there is the program's";
  ScratchDir dir;
  RunResult made =
      run_program(MKSAMPLE_EXE, {"-s", "20000x499", dir.path()}, "", 60);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string ldef = dir.file("0042LDEF.DDF");
  const std::string expected =
      "valdoren: " + ldef +
      ": not enough memory for a raster of 20000 rows and 499 columns\n";
  const rlim_t base = baseline_kib(dir);
  int converted = 0, refused = 0;
  // The rasters of 20000 x 499 cells take about 40 MB: the sweep runs from
  // none of them fitting to all of them.
  for (rlim_t kib = base; kib <= base + 64000; kib += 1000) {
    SCOPED_TRACE(std::to_string(kib) + " KiB, the baseline " +
                 std::to_string(base) + " KiB");
    RunLimits limits;
    limits.address_space = kib * 1024;
    const std::string out = dir.file("o.tga");
    RunResult r = run_valdoren({dir.path(), out}, "", 20, limits);
    if (r.status == 0) {
      ++converted;
      EXPECT_EQ(read_file(out).size(), 786u + 20000u * 499u);
    } else {
      ++refused;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, expected);
    }
    unlink(out.c_str());
  }
  // The range holds both kinds of run, so the limit fell between.
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}

long peak_of_children_kib() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// Counts of 32767 x 16365 (the widest row) and a cell module of 471 rows:
// the run fails at row 472 having used the memory of 471 rows, not of the
// raster claimed.
TEST(Memory, GrowsWithTheRowsRead) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#endif
  ScratchDir dir;
  std::vector<std::vector<std::int16_t>> rows(
      471, std::vector<std::int16_t>(343, 1600));
  const std::string ldef =
      dir.write("l", sdts_writer::ldef_module(32767, 16365));
  const std::string cel0 = dir.write(
      "c", sdts_writer::cel0_module(rows, sdts_writer::Layout::RThenBare));
  RunResult r = run_valdoren({ldef, cel0, dir.file("o.tga")}, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + cel0 +
                       ": CEL0 module ends in data record 472 of 32767 (one "
                       "record per raster row)\n");
  // 471 rows of 16365 cells are 15 MB of elevations; the whole raster
  // claimed would be 2.1 GB.
  EXPECT_LT(peak_of_children_kib(), 128 * 1024);
}

// ---------------------------------------------------------------------------
// A folder deeper than a path may be long: every run works there, the
// first and the ones that replace its image.

// Makes a chain of folders whose path is longer than PATH_MAX under `top`
// and holds the deepest open; removes the chain when it goes.
class DeepFolder {
public:
  explicit DeepFolder(const std::string &top) {
    int at = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t length = top.size(); length <= PATH_MAX + 256;
         length += name_.size() + 1) {
      mkdirat(at, name_.c_str(), 0700);
      const int next = openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY);
      folders_.push_back(at);
      at = next;
    }
    folders_.push_back(at);
  }
  ~DeepFolder() {
    // From the bottom up: the deepest folder's files, then each folder.
    const int deepest = folders_.back();
    for (const std::string &name :
         names_in("/proc/self/fd/" + std::to_string(deepest)))
      unlinkat(deepest, name.c_str(), 0);
    for (std::size_t i = folders_.size() - 1; i > 0; --i) {
      close(folders_[i]);
      unlinkat(folders_[i - 1], name_.c_str(), AT_REMOVEDIR);
    }
    close(folders_[0]);
  }
  DeepFolder(const DeepFolder &) = delete;
  DeepFolder &operator=(const DeepFolder &) = delete;
  int deepest() const { return folders_.back(); }

private:
  const std::string name_ = std::string(200, 'd');
  std::vector<int> folders_;
};

TEST(DeepFolder, ARerunReplacesTheImage) {
  const std::string expected = sample_image();
  ScratchDir dir;
  DeepFolder deep(dir.path());
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(fchdir(deep.deepest()), 0);
  RunResult first = run_valdoren({sample_ldef(), sample_cel0(), "o.tga"}, "");
  RunResult again = run_valdoren({sample_ldef(), sample_cel0(), "o.tga"}, "");
  const std::string image = read_file("o.tga");
  const std::set<std::string> names = names_in(".");
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(image == expected);
  EXPECT_EQ(names, std::set<std::string>{"o.tga"});
}

} // namespace
