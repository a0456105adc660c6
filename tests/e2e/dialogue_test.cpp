// The dialogue through the built program, its input on a pipe: whole
// transcripts, line lengths, and input that ends anywhere.
#include "cell_image.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// What the run prints about the bundled sample, from an independent reading
// of its modules: the counts, the extremes and the map they give.
struct SampleLines {
  std::string counts, map, counts_again;
  std::size_t image_size = 0;
};

SampleLines sample_lines() {
  const cell_image::RunLines lines =
      cell_image::run_lines(read_file(sample_ldef()), read_file(sample_cel0()));
  SampleLines s;
  s.counts_again = lines.counts;
  s.counts = "\n" + lines.counts;
  s.map = lines.map;
  s.image_size = lines.image_size;
  return s;
}

// Read when first needed: a fault in the sample fails the tests that use
// it, not the start of the test program.
const SampleLines &sample() {
  static const SampleLines lines = sample_lines();
  return lines;
}

std::string stop_line(const std::string &wanted) {
  return "valdoren: standard input ended while asking for " + wanted + "\n";
}
const std::string ldef_stop = stop_line("the LDEF module (xxxxldef.ddf)");
const std::string cel0_stop = stop_line("the CEL0 module (xxxxcel0.ddf)");
const std::string output_stop = stop_line("the output TGA file");

TEST(Dialogue, CompleteRunWithFailedAttemptsAtEveryPrompt) {
  SampleDir s;
  const std::string missing = s.dir.file("nope");
  const std::string input =
      "k" + missing + "\n" + "\n" + s.ldef + "\n" + s.dir.path() + "\n" +
      s.cel0 + "\n" + s.dir.file("no/dir.tga") + "\n" + s.out + "\n" + "k";
  RunResult r = run_valdoren({}, input);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string expected =
      std::string(dialogue::banner) + dialogue::ldef_prompt() +
      dialogue::cannot_open(missing) + dialogue::ldef_prompt() +
      dialogue::cannot_open("") + dialogue::ldef_prompt() + sample().counts +
      dialogue::cel0_prompt() + dialogue::cannot_open(s.dir.path()) +
      dialogue::cel0_prompt() + sample().map + dialogue::output_prompt() +
      dialogue::cannot_open(s.dir.file("no/dir.tga")) +
      dialogue::output_prompt() + sample().counts_again + dialogue::closing();
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(read_file(s.out).size(), sample().image_size);
}

TEST(Dialogue, ExistingOutputFileIsOverwritten) {
  SampleDir s;
  s.dir.write("o.tga", std::string(300000, 'x'));
  RunResult r = run_valdoren({}, dialogue::answers(s.ldef, s.cel0, s.out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(s.out).size(), sample().image_size);
}

// Names typed at a prompt may be relative (to the folder entered with
// InFolder), and a leading space keeps them so.
// A module just read, by its own name, another path, a symbolic or a hard
// link, is an output name that does not open: the module stays whole.
TEST(Dialogue, AModuleJustReadIsNoOutputName) {
  ScratchDir dir;
  const std::string ldef = dir.write("l", read_file(sample_ldef()));
  const std::string cel0 = dir.write("c", read_file(sample_cel0()));
  const std::string soft = dir.link("s", ldef);
  const std::string hard = dir.file("h");
  ASSERT_EQ(::link(cel0.c_str(), hard.c_str()), 0);
  const std::string other_path = dir.path() + "/./c";
  const std::string out = dir.file("o.tga");
  const std::string input = "k" + ldef + "\n" + cel0 + "\n" + cel0 + "\n" +
                            soft + "\n" + hard + "\n" + other_path + "\n" +
                            ldef + "\n" + out + "\nk";
  const RunResult r = run_valdoren({}, input);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string refused;
  for (const std::string &name : {cel0, soft, hard, other_path, ldef})
    refused += dialogue::output_prompt() + dialogue::cannot_open(name);
  const std::string expected =
      std::string(dialogue::banner) + dialogue::ldef_prompt() +
      sample().counts + dialogue::cel0_prompt() + sample().map + refused +
      dialogue::output_prompt() + sample().counts_again + dialogue::closing();
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(read_file(ldef) == read_file(sample_ldef()));
  EXPECT_TRUE(read_file(cel0) == read_file(sample_cel0()));
  EXPECT_EQ(read_file(out).size(), sample().image_size);
}

TEST(Dialogue, NamesAreCutAt39AndTheRestOfALongLineIsDropped) {
  SampleDir s;
  // A link whose full path is exactly 39 characters long.
  const std::string base = s.dir.path() + "/";
  ASSERT_LT(base.size(), 30u);
  const std::string path39 =
      s.dir.link(std::string(39 - base.size(), 'L'), sample_ldef());
  ASSERT_EQ(path39.size(), 39u);
  // 39 characters that name nothing, and filler to be dropped after them.
  const std::string bad39 = base + std::string(39 - base.size(), 'B');
  // Relative names; only the spaced forms exist.
  s.dir.link(" s", sample_ldef());
  s.dir.link("t ", sample_ldef());
  s.dir.link("tail-of-150", sample_ldef());
  struct Case {
    const char *what;
    std::string typed;
    std::string failures; // between the first LDEF prompt and the counts
  } cases[] = {
      {"exactly 39 characters used whole", path39 + "\n", ""},
      {"40 characters cut to 39", path39 + "X\n", ""},
      {"60 characters cut to 39", path39 + std::string(21, 'X') + "\n", ""},
      // 39 kept, 100 dropped, the remaining characters are the next line.
      {"line of 150 characters",
       bad39 + std::string(100, '-') + "tail-of-150\n",
       dialogue::cannot_open(bad39) + dialogue::ldef_prompt()},
      // 39 kept and 100 dropped leave the line end: an empty name follows.
      {"line of 139 characters", bad39 + std::string(100, '-') + "\nl\n",
       dialogue::cannot_open(bad39) + dialogue::ldef_prompt() +
           dialogue::cannot_open("") + dialogue::ldef_prompt()},
      {"leading space kept", "s\n s\n",
       dialogue::cannot_open("s") + dialogue::ldef_prompt()},
      {"trailing space kept", "t \n", ""},
  };
  InFolder here(s.dir.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_valdoren({}, "k" + c.typed);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, std::string(dialogue::banner) + dialogue::ldef_prompt() +
                         c.failures + sample().counts +
                         dialogue::cel0_prompt());
    EXPECT_EQ(r.err, cel0_stop);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Dialogue, EndOfInputAnywhereEndsTheRunAtOnce) {
  SampleDir s;
  const std::string banner = dialogue::banner;
  const std::string to_cel0 = banner + dialogue::ldef_prompt() +
                              sample().counts + dialogue::cel0_prompt();
  const std::string to_output =
      to_cel0 + sample().map + dialogue::output_prompt();
  const std::string whole =
      to_output + sample().counts_again + dialogue::closing();
  struct Case {
    const char *what;
    std::string input;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"at the first key wait", "", banner + dialogue::ldef_prompt(), ldef_stop,
       1},
      {"at the LDEF prompt", "k", banner + dialogue::ldef_prompt(), ldef_stop,
       1},
      {"inside an unanswered LDEF line", "knope",
       banner + dialogue::ldef_prompt() + dialogue::cannot_open("nope") +
           dialogue::ldef_prompt(),
       ldef_stop, 1},
      {"at the CEL0 prompt", "k" + s.ldef + "\n", to_cel0, cel0_stop, 1},
      {"at the output prompt", "k" + s.ldef + "\n" + s.cel0 + "\n", to_output,
       output_stop, 1},
      {"at the last key wait",
       "k" + s.ldef + "\n" + s.cel0 + "\n" + s.out + "\n", whole, "", 0},
      // The last name needs no line end when input ends there.
      {"right after the output name",
       "k" + s.ldef + "\n" + s.cel0 + "\n" + s.out, whole, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_valdoren({}, c.input, 5);
    ASSERT_FALSE(r.timed_out);
    EXPECT_LT(r.seconds, time_bound(1.0));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, 0);
  }
}

} // namespace
