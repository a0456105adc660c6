// "-" as OUTPUT: the image on standard output for the next program of a
// pipe, the lines of -v on standard error, no sidecars; a reader that goes
// early is a failure told in one line.
#include "cell_image.h"
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// A transfer that places its image, so that sidecars would be written for
// a file.
Placement ten_metres() {
  Placement how;
  how.spacing = "10";
  return how;
}

TEST(StandardOutput, TheImageAloneAndTheLinesOnStandardError) {
  PlacedTransfer t(ten_metres());
  ScratchDir work;
  const std::string file = work.file("file.tga");
  const RunResult to_file = run_valdoren({"-v", t.dir.path(), file}, "");
  ASSERT_EQ(to_file.status, 0) << to_file.err;

  RunResult r;
  {
    // Sidecars, were they written, would stand beside "-" here.
    InFolder in(work.path());
    r = run_valdoren({"-v", t.dir.path(), "-"}, "");
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == read_file(file));
  // The lines of a run to a file, less those about the sidecars, and the
  // stream named as what was written.
  const std::string lines = to_file.out.substr(0, to_file.out.find("top-left"));
  EXPECT_EQ(r.err, lines + "wrote:  standard output\n");
  EXPECT_EQ(names_in(work.path()),
            (std::set<std::string>{"file.tga", "file.tgw", "file.tga.aux.xml",
                                   "file.prj"}));
}

TEST(StandardOutput, DecodedThroughAPipeByTgatoppm) {
  if (!outside_tool("tgatoppm"))
    return;
  ScratchDir dir;
  const std::string file = dir.file("file.tga");
  ASSERT_EQ(run_valdoren({sample_ldef(), sample_cel0(), file}, "").status, 0);
  const cell_image::Picture expected = cell_image::decode_with_tgatoppm(file);

  const RunResult r = run_program("/bin/sh",
                                  {"-c", "\"$0\" \"$1\" \"$2\" - | tgatoppm",
                                   VALDOREN_EXE, sample_ldef(), sample_cel0()},
                                  "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const RunResult from_file = run_program(find_program("tgatoppm"), {file}, "");
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_TRUE(r.out == from_file.out);
  EXPECT_EQ(r.out.rfind("P6\n" + std::to_string(expected.width) + " " +
                            std::to_string(expected.height) + "\n255\n",
                        0),
            0u);
}

// A reader that takes a hundred bytes of a 2 MB image and goes: the write
// fails with EPIPE whether SIGPIPE is ignored or at its default, and the
// run says so once, last, with status 1.
struct EarlyClose {
  const char *label;
  const char *signal_setup; // run by the shell before the pipeline
  bool verbose;
};

void PrintTo(const EarlyClose &c, std::ostream *os) { *os << c.label; }

class ReaderThatClosesEarly : public ::testing::TestWithParam<EarlyClose> {};

TEST_P(ReaderThatClosesEarly, IsOneLineAndStatusOne) {
  const EarlyClose &c = GetParam();
  ScratchDir dir;
  const RunResult made =
      run_program(MKSAMPLE_EXE, {"-s", "4000x499", dir.path()}, "", 60);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string script =
      std::string(c.signal_setup) +
      "{ \"$0\" $3 \"$1\" - 2>\"$2/err\"; echo $? >\"$2/status\"; } | "
      "head -c 100 >/dev/null";
  const RunResult r = run_program("/bin/sh",
                                  {"-c", script, VALDOREN_EXE, dir.path(),
                                   dir.path(), c.verbose ? "-v" : ""},
                                  "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("status")), "1\n");
  const std::string err = read_file(dir.file("err"));
  const std::string failure =
      "valdoren: standard output: cannot write the image: Broken pipe\n";
  ASSERT_GE(err.size(), failure.size()) << err;
  EXPECT_EQ(err.substr(err.size() - failure.size()), failure);
  if (c.verbose)
    EXPECT_EQ(err.rfind("\nnrows is:  4000\n", 0), 0u) << err;
  else
    EXPECT_EQ(err, failure);
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, ReaderThatClosesEarly,
    ::testing::Values(EarlyClose{"SigpipeAtDefault", "trap - PIPE; ", false},
                      EarlyClose{"SigpipeIgnored", "trap '' PIPE; ", false},
                      EarlyClose{"Verbose", "", true}),
    [](const ::testing::TestParamInfo<EarlyClose> &info) {
      return std::string(info.param.label);
    });

} // namespace
