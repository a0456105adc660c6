// An image that cannot be written whole: the run says so in one line, ends
// with status 1 and leaves no broken regular file behind.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// A 2 x 3 transfer: its image (792 bytes) stays in the stream's buffer until
// the file is closed, so a failure shows only then.
struct TinyTransfer {
  std::string ldef, cel0;
  explicit TinyTransfer(const ScratchDir &dir) {
    ldef = dir.write("l", sdts_writer::ldef_module(2, 3));
    cel0 = dir.write("c", sdts_writer::cel0_module({{10, 20, 30}, {40, 50, 60}},
                                                   sdts_writer::Layout::AllD));
  }
};

using dialogue::answers;

int count(const std::string &s, char c) {
  int n = 0;
  for (char x : s)
    n += x == c;
  return n;
}

// Checks a run that could not write its image named `shown`.
void expect_write_failure(const RunResult &r, const std::string &shown,
                          int rows, int cols) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(count(r.err, '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("valdoren: " + shown + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  // The dialogue stops after the last counts: no closing lines.
  const std::string counts = "nrows is:  " + std::to_string(rows) +
                             "\nncols is:  " + std::to_string(cols) + "\n";
  ASSERT_GE(r.out.size(), counts.size());
  EXPECT_EQ(r.out.substr(r.out.size() - counts.size()), counts);
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
}

// Runs the program with a limit on the size of any file it writes; SIGXFSZ
// is ignored unless `ignore_xfsz` is false, so that the write fails with
// EFBIG.
RunResult run_with_file_size_limit(const std::string &input, rlim_t limit,
                                   bool ignore_xfsz = true,
                                   const std::vector<std::string> &args = {}) {
  RunLimits limits;
  limits.file_size = limit;
  limits.ignore_sigxfsz = ignore_xfsz;
  return run_valdoren(args, input, 60, limits);
}

} // namespace

// /dev/full refuses every byte. The sample's image overflows the stream's
// buffer while the pixels go out; the tiny one fails only when closed. The
// device itself is left where it is.
TEST(WriteFailure, FullDevice) {
  ScratchDir dir;
  const TinyTransfer tiny(dir);
  struct Case {
    const char *name;
    std::string ldef, cel0;
    int rows, cols;
  } cases[] = {
      {"sample", dir.link("sl", sample_ldef()), dir.link("sc", sample_cel0()),
       141, 103},
      {"2 x 3", tiny.ldef, tiny.cel0, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_valdoren({}, answers(c.ldef, c.cel0, "/dev/full"));
    expect_write_failure(r, "/dev/full", c.rows, c.cols);
    struct stat info;
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

// A regular file that stops growing part way: in the first buffer, between
// buffers, on the very last byte (written at close). At exactly the image's
// size the run succeeds, which shows the limit itself is what fails the
// others.
TEST(WriteFailure, FileSizeLimitRemovesThePartialImage) {
  const rlim_t image = 786 + 141 * 103;
  struct Case {
    rlim_t limit;
    bool fails;
  } cases[] = {{700, true},
               {4000, true},
               {10000, true},
               {image - 1, true},
               {image, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const RunResult r =
        run_with_file_size_limit(answers(dir.link("l", sample_ldef()),
                                         dir.link("c", sample_cel0()), out),
                                 c.limit);
    ASSERT_FALSE(r.timed_out);
    if (c.fails) {
      expect_write_failure(r, out, 141, 103);
      EXPECT_FALSE(file_exists(out)) << "partial image left behind";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(out).size(), image);
    }
  }
}

// Named through a link, the broken image is the file behind it: that file
// goes, not just the link.
TEST(WriteFailure, PartialImageBehindALinkIsRemoved) {
  ScratchDir dir;
  const std::string target = dir.write("target.tga", "an older image");
  const std::string link = dir.link("o.tga", target);
  const RunResult r = run_with_file_size_limit(
      answers(dir.link("l", sample_ldef()), dir.link("c", sample_cel0()), link),
      4000);
  ASSERT_FALSE(r.timed_out);
  expect_write_failure(r, link, 141, 103);
  EXPECT_FALSE(file_exists(target)) << "partial image left behind the link";
}

// A shell's `ulimit -f` leaves SIGXFSZ at its default, which would end the
// program half way through the image; the write must fail and be reported
// instead, in the dialogue and on the command line alike.
TEST(WriteFailure, FileSizeLimitWithTheSignalAtItsDefault) {
  {
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const RunResult r =
        run_with_file_size_limit(answers(dir.link("l", sample_ldef()),
                                         dir.link("c", sample_cel0()), out),
                                 4000, false);
    ASSERT_FALSE(r.timed_out);
    expect_write_failure(r, out, 141, 103);
    EXPECT_FALSE(file_exists(out)) << "partial image left behind";
  }
  {
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const std::string old_image = "an older image";
    dir.write("o.tga", old_image);
    const RunResult r = run_with_file_size_limit(
        "", 4000, false, {sample_ldef(), sample_cel0(), out});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("valdoren: " + out + ": ", 0), 0u) << r.err;
    EXPECT_EQ(read_file(out), old_image);
    // No temporary is left beside the old image.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"o.tga"});
  }
}

// A heightmap streams to its file as it is encoded: one that stops growing
// in its first buffer, past it, or on its very last byte fails the run and
// leaves neither the image nor its sidecars behind, and older ones stay.
TEST(WriteFailure, AHeightmapCutShortLeavesNothingBehind) {
  if (!file_exists(real_ldef()))
    GTEST_SKIP() << "no real transfer at " << real_ldef();
  ScratchDir data;
  const std::string ldef = data.link("8821LDEF.DDF", real_ldef());
  data.link("8821CEL0.DDF", real_cel0());
  struct Case {
    const char *image;
    rlim_t limit;
  };
  const rlim_t r16 = 471 * 343 * 2;
  const Case cases[] = {{"o.png", 1000},
                        {"o.png", 90000},
                        {"o.r16", 1000},
                        {"o.r16", 200000},
                        {"o.r16", r16 - 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.limit));
    ScratchDir dir;
    const std::string out = dir.file(c.image);
    dir.write(std::string(c.image) + ".aux.xml", "older\n");
    const RunResult r =
        run_with_file_size_limit("", c.limit, true, {ldef, out});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + out + ": cannot write: File too large\n");
    EXPECT_EQ(names_in(dir.path()),
              std::set<std::string>{std::string(c.image) + ".aux.xml"});
    EXPECT_EQ(read_file(out + ".aux.xml"), "older\n");
  }
  // At the raw file's own size it is whole.
  ScratchDir dir;
  const RunResult r =
      run_with_file_size_limit("", r16, true, {ldef, dir.file("o.r16")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("o.r16")).size(), r16);
}
