// Many transfers in one run (--outdir DIR TRANSFER...): every image as a
// conversion of its own would write it, the broken transfers named and the
// others done, names that would collide refused before anything is written.
#include "harness.h"
#include "placed_transfer.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void make_folder(const std::string &path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}

// A transfer the sample tool writes: its ground at a size of its own, so
// that no two images are alike, under a four-digit prefix.
void write_sample_transfer(const std::string &folder, int n) {
  make_folder(folder);
  char size[32], prefix[8];
  std::snprintf(size, sizeof size, "%dx%d", 5 + n % 17, 4 + n % 13);
  std::snprintf(prefix, sizeof prefix, "%04d", n);
  const RunResult r =
      run_program(MKSAMPLE_EXE, {"-s", size, "-p", prefix, folder}, "");
  ASSERT_EQ(r.status, 0) << r.err;
}

// The image a conversion of its own writes for a transfer.
std::string single_image(const std::string &transfer, const ScratchDir &dir) {
  const std::string out = dir.file("single.tga");
  const RunResult r = run_valdoren({transfer, out}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(out);
}

} // namespace

TEST(Catalogue, FiftyTransfersWithSomeBrokenOnFourThreads) {
  ScratchDir dir;
  const std::string in = dir.file("in");
  make_folder(in);
  std::vector<std::string> good,
      args = {"--outdir", dir.file("out"), "-j", "4"};
  for (int n = 0; n < 52; ++n) {
    const std::string folder = in + "/q" + std::to_string(n) + ".sdts";
    write_sample_transfer(folder, n);
    good.push_back(folder);
    args.push_back(folder);
  }
  // Broken ones among them: a cell module cut short, a transfer without its
  // cell module, an empty folder, and a folder that is not there.
  std::vector<std::string> broken = {in + "/cut", in + "/no-cel0",
                                     in + "/empty", in + "/missing"};
  write_sample_transfer(broken[0], 100);
  const std::string cel0 = broken[0] + "/0100CEL0.DDF";
  const std::string bytes = read_file(cel0);
  dir.write("in/cut/0100CEL0.DDF", bytes.substr(0, bytes.size() / 2));
  write_sample_transfer(broken[1], 101);
  ASSERT_EQ(std::remove((broken[1] + "/0101CEL0.DDF").c_str()), 0);
  make_folder(broken[2]);
  args.insert(args.begin() + 10, broken[0]);
  args.insert(args.begin() + 30, broken[1]);
  args.insert(args.begin() + 31, broken[2]);
  args.push_back(broken[3]);

  const RunResult r = run_valdoren(args, "", 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // One line for each broken transfer, naming it; nothing else, and no
  // progress off a terminal.
  const std::vector<std::string> lines = lines_of(r.err);
  EXPECT_EQ(lines.size(), broken.size()) << r.err;
  for (const std::string &b : broken) {
    int naming = 0;
    for (const std::string &line : lines)
      naming += line.rfind("valdoren: " + b, 0) == 0;
    EXPECT_EQ(naming, 1) << b << " in\n" << r.err;
  }
  EXPECT_EQ(r.err.find('\r'), std::string::npos);

  std::set<std::string> expected_names;
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::string name = "q" + std::to_string(n);
    expected_names.insert(name + ".tga");
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_file(dir.file("out/" + name + ".tga")) ==
                single_image(good[n], dir));
  }
  // No image for a broken transfer, and no temporary file left.
  EXPECT_EQ(names_in(dir.file("out")), expected_names);
}

TEST(Catalogue, NamesOfTheImages) {
  ScratchDir dir;
  InFolder here(dir.path());
  write_sample_transfer(dir.file("n.2024.sdts"), 1);
  write_sample_transfer(dir.file("plain"), 2);
  write_sample_transfer(dir.file(".hidden.d"), 3);
  write_sample_transfer(dir.file("shared"), 4);
  const RunResult s = run_program(MKSAMPLE_EXE, {"-p", "0005", "shared"}, "");
  ASSERT_EQ(s.status, 0) << s.err;

  // A folder by its name without extensions, also through "." and a final
  // slash; a module's path by the module's prefix, which tells apart two
  // transfers in one folder.
  const RunResult r = run_valdoren({"--outdir", "out", "n.2024.sdts", "plain/",
                                    ".hidden.d", "shared/0004LDEF.DDF",
                                    "shared/0005CEL0.DDF", "plain/..", "gone/"},
                                   "", 30);
  // The scratch folder holds no transfer of its own, and "gone/" is not
  // there: each is named, the others done.
  EXPECT_EQ(r.status, 1) << r.err;
  std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  std::sort(lines.begin(), lines.end()); // they end in any order
  EXPECT_EQ(lines[0], "valdoren: gone/: No such file or directory");
  EXPECT_EQ(lines[1].rfind("valdoren: plain/..: ", 0), 0u) << r.err;
  EXPECT_EQ(names_in("out"),
            (std::set<std::string>{"n.tga", "plain.tga", ".hidden.tga",
                                   "0004.tga", "0005.tga"}));
  EXPECT_TRUE(read_file("out/0004.tga") ==
              single_image("shared/0004LDEF.DDF", dir));
  EXPECT_TRUE(read_file("out/plain.tga") == single_image("plain", dir));
}

TEST(Catalogue, CollidingNamesAreRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  write_sample_transfer(dir.file("a"), 1);
  make_folder(dir.file("b"));
  write_sample_transfer(dir.file("b/a.sdts"), 2);
  write_sample_transfer(dir.file("c"), 3);
  const std::string out = dir.file("out");
  const RunResult r = run_valdoren(
      {"--outdir", out, dir.file("c"), dir.file("a"), dir.file("b/a.sdts")},
      "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + out + "/a.tga: would be written for both " +
                       dir.file("a") + " and " + dir.file("b/a.sdts") +
                       "; give transfers with different names\n");
  EXPECT_FALSE(file_exists(out));

  // The same transfer twice is the same collision.
  const RunResult twice =
      run_valdoren({"--outdir", out, dir.file("c"), dir.file("c/")}, "");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("would be written for both"), std::string::npos);
  EXPECT_FALSE(file_exists(out));
}

TEST(Catalogue, AnOutputFolderThatCannotBeUsed) {
  ScratchDir dir;
  write_sample_transfer(dir.file("a"), 1);
  const std::string file = dir.write("file", "not a folder");
  const RunResult r = run_valdoren({"--outdir", file, dir.file("a")}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + file + ": ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(file), "not a folder");

  // A folder that is not there yet is made, with its parents.
  const std::string deep = dir.file("new/deeper");
  const RunResult made = run_valdoren({"--outdir", deep, dir.file("a")}, "");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(file_exists(deep + "/a.tga"));
}

TEST(Catalogue, VerboseShowsEachTransfersLinesWhole) {
  ScratchDir dir;
  std::vector<std::string> args = {"-v", "--outdir", dir.file("out"), "-j",
                                   "3"};
  for (int n = 0; n < 6; ++n) {
    args.push_back(dir.file("t" + std::to_string(n)));
    write_sample_transfer(args.back(), n);
  }
  const RunResult r = run_valdoren(args, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int n = 0; n < 6; ++n) {
    const std::string t = dir.file("t" + std::to_string(n));
    // Written where the catalogue wrote it: the last line names the image.
    const RunResult single = run_valdoren(
        {"-v", t, dir.file("out/t" + std::to_string(n) + ".tga")}, "");
    EXPECT_NE(r.out.find(t + ":\n" + single.out), std::string::npos)
        << t << " in\n"
        << r.out;
  }
}

TEST(Catalogue, UsageErrors) {
  ScratchDir dir;
  write_sample_transfer(dir.file("a"), 1);
  const std::string out = dir.file("out");
  const std::vector<std::vector<std::string>> cases = {
      {"--outdir", out},
      {"--outdir"},
      {"--outdir", "", dir.file("a")},
      {"--outdir", out, "-j", "0", dir.file("a")},
      {"--outdir", out, "-j", "many", dir.file("a")},
      {"--outdir", out, dir.file("a"), "-j"},
      {"-j", "2", dir.file("a"), dir.file("a.tga")},
      // Standard output holds one image, not a catalogue's.
      {"--outdir", "-", dir.file("a")},
      {"--outdir", out, dir.file("a"), "-"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(bracketed(args));
    const RunResult r = run_valdoren(args, "");
    expect_usage_error(r);
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(dir.file("a.tga")));
  }
}

// A signal in the middle of a catalogue removes every temporary image being
// written, one per thread, not only the last one begun. The images are made
// without names where the file system allows; to see named temporaries the
// run goes where /proc is hidden, as a mount namespace of its own gives it.
TEST(Catalogue, ASignalLeavesNoTemporaryFileBehind) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's runtime needs /proc";
#endif
  if (geteuid() != 0 || find_program("unshare").empty())
    GTEST_SKIP() << "hiding /proc needs root and unshare";
  ScratchDir dir;
  const std::string out = dir.file("out");
  make_folder(out);
  std::vector<std::string> args = {
      find_program("unshare"),
      "-m",
      "/bin/sh",
      "-c",
      "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
      VALDOREN_EXE,
      "--outdir",
      out,
      "-j",
      "4"};
  // One large transfer under sixteen names.
  const std::string ground = dir.file("ground");
  make_folder(ground);
  const RunResult r =
      run_program(MKSAMPLE_EXE, {"-s", "12000x499", ground}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int n = 0; n < 16; ++n)
    args.push_back(dir.link("t" + std::to_string(n), ground));
  const pid_t pid = start_program(
      args.front(), std::vector<std::string>(args.begin() + 1, args.end()));
  // Waits until two or more temporaries are being written at once.
  const auto temporaries = [&] {
    std::size_t n = 0;
    for (const std::string &name : names_in(out))
      n += name.rfind(".valdoren-", 0) == 0;
    return n;
  };
  bool two_at_once = false;
  for (int i = 0; i < 20000 && !two_at_once; ++i) {
    two_at_once = temporaries() >= 2;
    if (!two_at_once)
      ::usleep(100);
  }
  ::kill(pid, SIGTERM);
  const int status = wait_for(pid);
  ASSERT_TRUE(two_at_once) << "the run never wrote two images at once";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(temporaries(), 0u);
}

// -v's lines that cannot be written fail the run as they fail a single
// conversion: the images all in place, then one line and status 1.
TEST(Catalogue, VerboseLinesThatCannotBeWrittenFailTheRun) {
  ScratchDir dir;
  std::string transfers;
  for (int n = 0; n < 4; ++n) {
    write_sample_transfer(dir.file("t" + std::to_string(n)), n);
    transfers += " \"$1/t" + std::to_string(n) + "\"";
  }
  struct Case {
    const char *label;
    const char *redirection; // of standard output
    const char *reason;
  };
  const Case cases[] = {
      {"full", ">/dev/full", "No space left on device"},
      {"closed", ">&-", "Bad file descriptor"},
      // A FIFO whose one reader has gone.
      {"broken pipe", ">&7", "Broken pipe"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string fifo = dir.file("fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string setup = "exec 6<>\"$1/fifo\" 7>\"$1/fifo\" 6<&-; ";
    const std::string out = dir.file(std::string("out-") + c.label[0]);
    const RunResult catalogue =
        run_program("/bin/sh",
                    {"-c",
                     setup + "exec \"$0\" -v --outdir \"$2\"" + transfers +
                         " " + c.redirection,
                     VALDOREN_EXE, dir.path(), out},
                    "", 30);
    const RunResult single = run_program(
        "/bin/sh",
        {"-c",
         setup + "exec \"$0\" -v \"$1/t0\" \"$1/single.tga\" " + c.redirection,
         VALDOREN_EXE, dir.path()},
        "", 30);
    const std::string message =
        std::string("valdoren: standard output: ") + c.reason + "\n";
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, message);
    EXPECT_EQ(catalogue.status, 1);
    EXPECT_EQ(catalogue.err, message);
    EXPECT_EQ(names_in(out),
              (std::set<std::string>{"t0.tga", "t1.tga", "t2.tga", "t3.tga"}));
  }
}

// A low limit on open files (ulimit -n) lowers the default number of
// conversions at a time so that each has the descriptors it may need, its
// sidecars included; a -j above what the limit holds is refused before
// anything is done; a soft limit is first raised to the hard one.
TEST(Catalogue, TheLimitOnOpenFiles) {
  ScratchDir dir;
  std::string transfers;
  for (int n = 0; n < 24; ++n)
    transfers +=
        " \"" + write_placed_transfer(dir, "t" + std::to_string(n)) + "\"";
  std::set<std::string> all;
  for (int n = 0; n < 24; ++n)
    for (const char *part : {".tga", ".tgw", ".tga.aux.xml", ".prj"})
      all.insert("t" + std::to_string(n) + part);
  struct Case {
    const char *limits; // ulimit's options
    const char *jobs;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"-n 64", "", 0, ""},
      {"-n 64", "-j 15", 1,
       "valdoren: -j 15: the limit on open files (ulimit -n 64) holds at most "
       "2 conversions at a time (24 descriptors each)\n"},
      // The hard limit is the one that counts.
      {"-Sn 64; ulimit -Hn 1024", "-j 15", 0, ""},
  };
  int round = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("ulimit ") + c.limits + " and " + c.jobs);
    const std::string out = dir.file("out" + std::to_string(round++));
    const RunResult r = run_program("/bin/sh",
                                    {"-c",
                                     std::string("ulimit ") + c.limits +
                                         " && exec \"$0\" --outdir \"$1\" " +
                                         c.jobs + transfers,
                                     VALDOREN_EXE, out},
                                    "", 60);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0)
      EXPECT_EQ(names_in(out), all);
    else
      EXPECT_FALSE(file_exists(out));
  }
}
