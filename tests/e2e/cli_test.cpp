// The command line: the same image as the dialogue, transfer lookup, usage
// errors, output that is replaced only when complete, the man page and the
// install.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Grid = std::vector<std::vector<std::int16_t>>;

// Throws instead of using ASSERT, because gtest's fatal assertions need a function that returns
// void and this one hands the path back for use in an expression. A folder that already exists
// counts as a failure too.
std::string make_folder(const std::string &path) {
  if (mkdir(path.c_str(), 0777) != 0)
    throw std::runtime_error("cannot make " + path);
  return path;
}

// Follows symbolic links, so it gives the mode of the file a link leads to. The mask drops the
// file type and keeps the permission, set-id and sticky bits. A path that cannot be examined gives
// 0, which no test here expects as a mode.
mode_t mode_of(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Must be lstat: stat would follow the link and describe its target, so the answer would be false
// for a link to a plain file.
bool is_symlink(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A small raster whose values depend on `seed`, so two transfers differ.
Grid grid(int rows, int columns, int seed) {
  // Needs at least one row and one column, since the first cell is written unconditionally below.
  Grid g(static_cast<std::size_t>(rows));
  // With seed 1, row 2 and column 3 give 1500 + 7 + 26 + 3 = 1536. The small grids used here stay
  // far inside the range of int16_t.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      g[i].push_back(static_cast<std::int16_t>(1500 + seed * 7 + i * 13 + j));
  // Puts one cell far away from the values of the formula, so a raster is not just one narrow band
  // of heights.
  g[0][0] = -32766;
  return g;
}

// Throws so that a test cannot go on with a module that is absent or incomplete.
void write_module(const std::string &path, const std::string &bytes) {
  if (!sdts_writer::write_file(path, bytes))
    throw std::runtime_error("cannot write " + path);
}

// Writes a transfer's LDEF, CEL0 and CATD modules under the names given.
void write_transfer(const std::string &folder, const std::string &ldef,
                    const std::string &cel0, const std::string &catd,
                    int seed) {
  // The seed changes the width as well as the values: seed 1 gives 3 rows of 5 cells, seed 2 gives
  // 3 rows of 6. An image made from the wrong transfer therefore differs in size. The LDEF module
  // below has to state the same counts as this grid.
  const Grid g = grid(3, 4 + seed, seed);
  write_module(folder + "/" + ldef, sdts_writer::ldef_module(3, 4 + seed));
  write_module(folder + "/" + cel0,
               sdts_writer::cel0_module(g, sdts_writer::Layout::RThenBare));
  // Plain text is enough here: the tests use this module for its name and for finding what lies
  // beside it.
  write_module(folder + "/" + catd, "catalogue, not read");
}

// Takes each piece out of `text` in turn; what is left is what lay between.
std::string without(std::string text, const std::vector<std::string> &pieces) {
  // Each search starts again at the beginning of the shortened text and removes the first
  // occurrence only. A piece that is expected twice would have to be listed twice.
  for (const std::string &piece : pieces) {
    const std::string::size_type at = text.find(piece);
    if (at == std::string::npos) {
      // Records a failure without leaving the function, so the remaining pieces are still taken
      // out and all the missing ones are reported in one run.
      ADD_FAILURE() << "missing from the transcript: " << piece;
      continue;
    }
    text.erase(at, piece.size());
  }
  return text;
}

// The failure is one line on standard error, and it names the file.
void expect_one_line_naming(const RunResult &r, const std::string &file,
                            const std::string &fault) {
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(r.err.rfind("valdoren: " + file + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(fault), std::string::npos) << r.err;
  // Guards the next check. With an empty string, find gives npos and size() - 1 wraps round to the
  // same value, so the comparison would hold for no message at all.
  ASSERT_FALSE(r.err.empty());
  // The first newline being the last character means there is exactly one line and that it is
  // ended.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

} // namespace

// ---------------------------------------------------------------------------
// The same image as the dialogue.

struct Transfer {
  const char *name;
  std::string ldef, cel0;
  // 786 bytes plus one for each cell: the sample's 141 rows of 103 cells make 786 + 14523 = 15309.
  std::size_t image_bytes;
  // When true, a missing CEL0 file skips the case; when false, the test runs on and fails.
  bool optional;
};

// gtest finds this overload by the type of the parameter and prints the label; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Transfer &t, std::ostream *os) { *os << t.name; }

class SameAsDialogue : public ::testing::TestWithParam<Transfer> {};

// Makes the same image three ways, by the dialogue, quietly and with --verbose, and takes the
// dialogue's image and transcript as the reference for the other two.
TEST_P(SameAsDialogue, ImageAndDiagnosticLines) {
  const Transfer &t = GetParam();
  if (t.optional && !file_exists(t.cel0))
    GTEST_SKIP() << "no real transfer at " << t.cel0;
  ScratchDir dir;
  const std::string shown = dir.file("d.tga");
  // No arguments start the dialogue, which reads its answers from standard input. The links give
  // the two modules short names, as a prompt takes a path of limited length only.
  RunResult d =
      run_valdoren({}, dialogue::answers(dir.link("l", t.ldef),
                                         dir.link("c", t.cel0), shown));
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string dialogue_image = read_file(shown);
  // Checked before the comparisons, so that two images which are equally empty or cut short cannot
  // pass as the same.
  ASSERT_EQ(dialogue_image.size(), t.image_bytes);

  const std::string quiet = dir.file("q.tga");
  RunResult q = run_valdoren({t.ldef, t.cel0, quiet}, "");
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err, "");
  // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a difference does not print two
  // binary images.
  EXPECT_TRUE(read_file(quiet) == dialogue_image);

  // --verbose shows what the dialogue shows less banner, prompts and closing
  // (and, without --no-georef, where the image lies).
  const std::string loud = dir.file("v.tga");
  RunResult v =
      run_valdoren({"--verbose", "--no-georef", t.ldef, t.cel0, loud}, "");
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out,
            without(d.out, {dialogue::banner, dialogue::ldef_prompt(),
                            dialogue::cel0_prompt(), dialogue::output_prompt(),
                            dialogue::closing()}) +
                "wrote:  " + loud + "\n");
  // Makes sure the raster's lines are really there; the equality above would also hold if both
  // runs left them out.
  EXPECT_NE(v.out.find("nrows is:  "), std::string::npos);
  EXPECT_TRUE(read_file(loud) == dialogue_image);
}

// The real transfer's image is 786 + 471 * 343 = 162339 bytes. Only this case is optional.
INSTANTIATE_TEST_SUITE_P(
    Transfers, SameAsDialogue,
    ::testing::Values(Transfer{"sample", sample_ldef(), sample_cel0(),
                               786 + 141 * 103, false},
                      Transfer{"real", real_ldef(), real_cel0(),
                               786 + 471 * 343, true}),
    [](const ::testing::TestParamInfo<Transfer> &info) {
      // gtest builds the test's name from this label, so labels must be unique and hold only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

TEST(CommandLine, PathsLongerThanAPromptTakes) {
  ScratchDir dir;
  std::string deep = dir.path();
  for (const char *part : {"/a-folder-with-a-rather-long-name",
                           "/and-another-one-below-it", "/tiles-of-wyoming"})
    deep = make_folder(deep + part);
  // The link helper takes a name relative to the scratch folder, so the scratch path and its slash
  // are cut off the front of the deep path.
  const std::string ldef = dir.link(
      deep.substr(dir.path().size() + 1) + "/8821LDEF.DDF", sample_ldef());
  dir.link(deep.substr(dir.path().size() + 1) + "/8821CEL0.DDF", sample_cel0());
  const std::string out = deep + "/oregon-basin-wyoming-converted.tga";
  // The length of the scratch path varies, so these two checks confirm that both paths are really
  // long before the test relies on it.
  ASSERT_GT(ldef.size(), 100u);
  ASSERT_GT(out.size(), 100u);
  const std::string expected = sample_image();

  RunResult r = run_valdoren({ldef, deep + "/8821CEL0.DDF", out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(out) == expected);

  // The same long folder given as the transfer, so that paths put together by the lookup are
  // covered as well as those typed in full.
  const std::string by_folder = deep + "/by-folder.tga";
  r = run_valdoren({deep, by_folder}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(by_folder) == expected);
}

// ---------------------------------------------------------------------------
// Finding a transfer's modules.

struct Lookup {
  const char *label;
  const char *ldef, *cel0, *catd;
  bool by_module; // the argument is the CATD module, else the folder
  // Puts a complete transfer 0008 in the same folder, which the lookup has to leave alone.
  bool other_transfer_beside;
};

void PrintTo(const Lookup &c, std::ostream *os) { *os << c.label; }

class TransferLookup : public ::testing::TestWithParam<Lookup> {};

// The image made from both module paths is the reference, and the image found by lookup must equal
// it byte for byte.
TEST_P(TransferLookup, FindsTheModulesBesideIt) {
  const Lookup &c = GetParam();
  ScratchDir dir;
  const std::string folder = make_folder(dir.file("t"));
  write_transfer(folder, c.ldef, c.cel0, c.catd, 1);
  if (c.other_transfer_beside)
    write_transfer(folder, "0008LDEF.DDF", "0008CEL0.DDF", "0008CATD.DDF", 2);

  const std::string want = dir.file("want.tga");
  RunResult r =
      run_valdoren({folder + "/" + c.ldef, folder + "/" + c.cel0, want}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  // Seed 1 gives 3 rows of 5 cells, so 786 + 15 = 801 bytes. The neighbour, with seed 2, would
  // give 804.
  ASSERT_EQ(read_file(want).size(), 786u + 3 * 5);

  const std::string got = dir.file("got.tga");
  r = run_valdoren({c.by_module ? folder + "/" + c.catd : folder, got}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(got) == read_file(want));
}

// The mixed-case row shows that prefix, module name and extension are each matched without regard
// to letter case. The last row has to go by the CATD module: the folder alone would be refused for
// holding two transfers, as TransferNotFound checks.
INSTANTIATE_TEST_SUITE_P(
    Names, TransferLookup,
    ::testing::Values(Lookup{"UpperByFolder", "0007LDEF.DDF", "0007CEL0.DDF",
                             "0007CATD.DDF", false, false},
                      Lookup{"UpperByCatd", "0007LDEF.DDF", "0007CEL0.DDF",
                             "0007CATD.DDF", true, false},
                      Lookup{"LowerByFolder", "0007ldef.ddf", "0007cel0.ddf",
                             "0007catd.ddf", false, false},
                      Lookup{"LowerByCatd", "0007ldef.ddf", "0007cel0.ddf",
                             "0007catd.ddf", true, false},
                      Lookup{"MixedByCatd", "abcdLdef.dDF", "ABCDcel0.DDF",
                             "AbCdCATD.ddf", true, false},
                      Lookup{"CatdPicksItsTransfer", "0007LDEF.DDF",
                             "0007CEL0.DDF", "0007CATD.DDF", true, true}),
    [](const ::testing::TestParamInfo<Lookup> &info) {
      return std::string(info.param.label);
    });

struct NoLookup {
  const char *label;
  std::vector<std::string> files; // written in the folder
  const char *argument;           // in the folder; "" for the folder itself
  const char *fault;
};

void PrintTo(const NoLookup &c, std::ostream *os) { *os << c.label; }

class TransferNotFound : public ::testing::TestWithParam<NoLookup> {};

// The files hold text that is no module at all, so the expected messages can come only from the
// names found in the folder.
TEST_P(TransferNotFound, SaysWhyAndWritesNothing) {
  const NoLookup &c = GetParam();
  ScratchDir dir;
  const std::string folder = make_folder(dir.file("t"));
  for (const std::string &name : c.files)
    write_module(folder + "/" + name, "not read");
  // Tests the first character: an empty argument selects the folder itself, with no slash added,
  // because the message must repeat the argument exactly.
  const std::string argument = *c.argument ? folder + "/" + c.argument : folder;
  const std::string out = dir.file("out.tga");
  RunResult r = run_valdoren({argument, out}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  expect_one_line_naming(r, argument, c.fault);
  EXPECT_FALSE(file_exists(out));
  // Looks at the whole scratch folder and not just the output path, so a temporary file left under
  // another name is caught too.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t"});
}

// A CATD argument fixes the prefix, so the message can name the LDEF module it looked for; a
// folder without any LDEF module gives no prefix to name. The rows with names differing only by
// letter case need a file system that keeps such names apart.
INSTANTIATE_TEST_SUITE_P(
    Candidates, TransferNotFound,
    ::testing::Values(
        NoLookup{"NoLdefInFolder",
                 {"0007CATD.DDF", "0007CEL0.DDF"},
                 "",
                 "no LDEF module"},
        NoLookup{"NoLdefBesideCatd",
                 {"0007CATD.DDF"},
                 "0007CATD.DDF",
                 "no LDEF module 0007LDEF.DDF"},
        NoLookup{"NoCel0InFolder",
                 {"0007LDEF.DDF"},
                 "",
                 "no CEL0 module 0007CEL0.DDF"},
        NoLookup{"Cel0OfAnotherTransfer",
                 {"0007LDEF.DDF", "0007CATD.DDF", "0008CEL0.DDF"},
                 "0007CATD.DDF",
                 "no CEL0 module"},
        NoLookup{
            "TwoTransfers",
            {"0007LDEF.DDF", "0007CEL0.DDF", "0008ldef.ddf", "0008cel0.ddf"},
            "",
            "more than one transfer (0007, 0008)"},
        NoLookup{"TwoLdefByLetterCase",
                 {"0007LDEF.DDF", "0007ldef.ddf", "0007CEL0.DDF"},
                 "",
                 "more than one LDEF module: 0007LDEF.DDF, 0007ldef.ddf"},
        NoLookup{
            "TwoCel0ByLetterCase",
            {"0007LDEF.DDF", "0007CEL0.DDF", "0007cel0.DDF", "0007CATD.DDF"},
            "0007CATD.DDF",
            "more than one CEL0 module"},
        NoLookup{"NotAModuleName",
                 {"notes.txt"},
                 "notes.txt",
                 "not an archive nor a module"},
        NoLookup{"Missing", {}, "0007CATD.DDF", "No such file"}),
    [](const ::testing::TestParamInfo<NoLookup> &info) {
      return std::string(info.param.label);
    });

// ---------------------------------------------------------------------------
// Options and usage.

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
  ScratchDir dir;
  const std::string l = sample_ldef(), c = sample_cel0(), o = dir.file("o.tga");
  // "--" and "-v" alone leave no names, yet they must not start the dialogue as an empty command
  // line does. A single name lacks its output, four are too many, and "-vx" joins a known letter
  // to an unknown one.
  const std::vector<std::vector<std::string>> cases = {
      {"-x", l, c, o},
      {"--bogus", l, c, o},
      {"--verbose=yes", l, c, o},
      {"-vx", l, c, o},
      {l},
      {l, c, o, dir.file("p.tga")},
      {"--"},
      {"-v"},
      {"", c, o},
      {l, "", o},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(bracketed(args));
    RunResult r = run_valdoren(args, "");
    expect_usage_error(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("valdoren: ", 0), 0u) << r.err;
    // The folder is shared by the cases, so it has to be empty after each of them.
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

TEST(CommandLine, OptionsAnywhereUntilDoubleDash) {
  ScratchDir dir;
  // The links and images below are named relative to this folder, which is what lets an argument
  // begin with a dash.
  InFolder here(dir.path());
  dir.link("-l", sample_ldef());
  dir.link("-c", sample_cel0());
  const std::string expected = sample_image();

  // Without "--" the name "-l" is taken for an unknown option, even though a file of that name
  // exists.
  RunResult r = run_valdoren({"-l", "-c", "-o.tga"}, "");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(file_exists("-o.tga"));

  r = run_valdoren({"--", "-l", "-c", "-o.tga"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(read_file("-o.tga") == expected);

  // The option comes after all three names and must still take effect, which the raster's lines on
  // standard output show.
  r = run_valdoren({sample_ldef(), sample_cel0(), "late.tga", "-v"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nrows is:  141\nncols is:  103\n"), std::string::npos);
  EXPECT_TRUE(read_file("late.tga") == expected);

  // "-" is a name like any other: no module comes from standard input.
  r = run_valdoren({"-", sample_cel0(), "stdin.tga"}, read_file(sample_ldef()));
  // Status 1, not 2: the command line is well formed and the file is what cannot be found,
  // although a valid LDEF module waits on standard input.
  EXPECT_EQ(r.status, 1);
  expect_one_line_naming(r, "-", "No such file");
  EXPECT_FALSE(file_exists("stdin.tga"));
}

TEST(CommandLine, HelpAndVersion) {
  for (const char *option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    RunResult r = run_valdoren({option}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: valdoren", 0), 0u) << r.out;
    for (const char *named : {"--help", "--version", "--verbose", "TRANSFER"})
      EXPECT_NE(r.out.find(named), std::string::npos) << named;
  }

  // The version is the project's, as the build file declares it.
  const std::string build =
      read_file(std::string(VALDOREN_SOURCE_DIR) + "/CMakeLists.txt");
  // The match refers into the text of the build file, so that text must be a named string which
  // outlives it.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      build, m, std::regex(R"(project\(valdoren\s+VERSION\s+([0-9.]+))")));
  RunResult r = run_valdoren({"--version"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "valdoren " + m[1].str() + "\n");
}

// ---------------------------------------------------------------------------
// The output: replaced only by a complete image.

struct Broken {
  // The case holds a function instead of paths, because the parameters are built when no scratch
  // folder exists yet; each test calls it with its own.
  const char *label;
  // Sets the inputs up in the folder and returns {ldef, cel0, file named}.
  std::vector<std::string> (*make)(const ScratchDir &);
  const char *fault;
};

void PrintTo(const Broken &c, std::ostream *os) { *os << c.label; }

class FailedRun : public ::testing::TestWithParam<Broken> {};

TEST_P(FailedRun, LeavesTheOldImageAndNoTemporary) {
  const Broken &c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> in = c.make(dir);
  // Written after the inputs and before the listing, so that the listing holds everything the run
  // is allowed to leave behind.
  const std::string out = dir.write("out.tga", "the image of yesterday");
  chmod(out.c_str(), 0640);
  const std::set<std::string> before = names_in(dir.path());

  RunResult r = run_valdoren({in[0], in[1], out}, "");
  EXPECT_EQ(r.status, 1);
  expect_one_line_naming(r, in[2], c.fault);
  EXPECT_EQ(read_file(out), "the image of yesterday");
  // The old image's mode must survive as well as its bytes; chmod above set it whatever the umask
  // was.
  EXPECT_EQ(mode_of(out), 0640u);
  EXPECT_EQ(names_in(dir.path()), before);
}

// Each function returns the faulty file third, since that is the one the message must name. The
// lambdas state their return type because a braced list gives none to deduce.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FailedRun,
    ::testing::Values(
        Broken{"MissingLdef",
               [](const ScratchDir &d) -> std::vector<std::string> {
                 return {d.file("none"), sample_cel0(), d.file("none")};
               },
               "No such file"},
        Broken{"Cel0CutShort",
               [](const ScratchDir &d) -> std::vector<std::string> {
                 // Half of the module keeps its beginning readable, so the failure comes in the
                 // middle of the data records, after conversion has begun.
                 const std::string cel0 = read_file(sample_cel0());
                 const std::string cut =
                     d.write("cut", cel0.substr(0, cel0.size() / 2));
                 return {sample_ldef(), cut, cut};
               },
               "CEL0 module ends in data record"},
        Broken{"LdefCountTooLarge",
               [](const ScratchDir &d) -> std::vector<std::string> {
                 const std::string l =
                     d.write("l", sdts_writer::ldef_module(40000, 3));
                 return {l, sample_cel0(), l};
               },
               "larger than 32767"}),
    [](const ::testing::TestParamInfo<Broken> &info) {
      return std::string(info.param.label);
    });

TEST(SafeOutput, AWriteThatFailsLeavesTheOldImage) {
  ScratchDir dir;
  const std::string out = dir.write("out.tga", "the image of yesterday");
  const std::set<std::string> before = names_in(dir.path());
  // The image outgrows the file size limit: its writes fail with EFBIG.
  RunLimits small;
  // Well below the sample image's 15309 bytes, so the limit is met while the image is being
  // written.
  small.file_size = 4096;
  // By default, passing the limit raises SIGXFSZ, which ends the process. With the signal ignored
  // the write returns an error, and the program has to handle it.
  small.ignore_sigxfsz = true;
  RunResult r =
      run_valdoren({sample_ldef(), sample_cel0(), out}, "", 10, small);

  EXPECT_EQ(r.status, 1);
  expect_one_line_naming(r, out, "cannot write the image");
  EXPECT_EQ(read_file(out), "the image of yesterday");
  EXPECT_EQ(names_in(dir.path()), before);
}

TEST(SafeOutput, OutputsThatAreRefused) {
  ScratchDir dir;
  // A copy, because one case names this file as the output; a refusal that failed must not spoil
  // the sample used by other tests.
  const std::string ldef = dir.write("l.ddf", read_file(sample_ldef()));
  const std::string folder = make_folder(dir.file("images"));
  struct Case {
    std::string output;
    const char *fault;
  };
  const Case cases[] = {
      {folder, "is a directory"},
      {dir.file("no-such-folder/out.tga"),
       "cannot reach its folder: No such file or directory"},
      {ldef, "is the LDEF module"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = run_valdoren({ldef, sample_cel0(), c.output}, "");
    EXPECT_EQ(r.status, 1);
    expect_one_line_naming(r, c.output, c.fault);
    EXPECT_TRUE(read_file(ldef) == read_file(sample_ldef()));
    EXPECT_TRUE(names_in(folder).empty());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"images", "l.ddf"}));
  }
}

// No module of the transfer is ever written over, whatever path or link
// names it, nor the file standard output is sent to.
TEST(SafeOutput, NoModuleOfTheTransferIsOverwritten) {
  ScratchDir dir;
  const std::string t = make_folder(dir.file("t"));
  // Four of the six hold placeholder text. They only need to exist under the transfer's prefix,
  // one of them in lower case, and their contents are compared again at the end.
  const std::map<std::string, std::string> modules = {
      {"0042LDEF.DDF", read_file(sample_ldef())},
      {"0042CEL0.DDF", read_file(sample_cel0())},
      {"0042CATD.DDF", "catalogue"},
      {"0042iref.ddf", "internal reference"},
      {"0042RSDF.DDF", "raster definition"},
      {"0042XREF.DDF", "external reference"}};
  for (const auto &m : modules)
    dir.write("t/" + m.first, m.second);
  const std::string link = dir.link("link.tga", t + "/0042CATD.DDF");
  struct Case {
    std::vector<std::string> args;
    const char *fault;
  };
  // The output is given as the argument itself, through a link, by a sibling's name and by a path
  // with "..". The third group names only LDEF and CEL0, and the other modules of that prefix must
  // still be protected.
  const Case cases[] = {
      {{t + "/0042CATD.DDF", t + "/0042CATD.DDF"},
       "is the module given as the transfer"},
      {{t, link}, "is the transfer's module 0042CATD.DDF"},
      {{t, t + "/0042iref.ddf"}, "is the transfer's module 0042iref.ddf"},
      {{t + "/0042CATD.DDF", t + "/0042RSDF.DDF"},
       "is the transfer's module 0042RSDF.DDF"},
      {{t + "/0042LDEF.DDF", t + "/0042CEL0.DDF", t + "/0042XREF.DDF"},
       "is the transfer's module 0042XREF.DDF"},
      {{t, dir.file("t/../t/0042CEL0.DDF")}, "is the CEL0 module"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = run_valdoren(c.args, "");
    EXPECT_EQ(r.status, 1);
    // The message has to use the output's name as it was given, not the module a link leads to.
    expect_one_line_naming(r, c.args.back(), c.fault);
  }
  // Standard output sent to a module, with "-" as OUTPUT.
  const RunResult r = run_program(
      "/bin/sh",
      {"-c", "\"$0\" \"$1\" - >>\"$1/0042CEL0.DDF\"", VALDOREN_EXE, t}, "");
  EXPECT_EQ(r.status, 1);
  expect_one_line_naming(r, "standard output", "is the CEL0 module");

  std::set<std::string> names = {"link.tga", "t"};
  EXPECT_EQ(names_in(dir.path()), names);
  names.clear();
  for (const auto &m : modules) {
    names.insert(m.first);
    // Compared only after all the runs, so one check covers the damage any of them could do.
    EXPECT_TRUE(read_file(t + "/" + m.first) == m.second) << m.first;
  }
  EXPECT_EQ(names_in(t), names);
}

TEST(SafeOutput, PermissionsOfNewAndReplacedImages) {
  ScratchDir dir;
  const std::string expected = sample_image();
  const std::string old_image = dir.write("old.tga", "old");
  chmod(old_image.c_str(), 0604);
  // The mask is inherited by the programs started below. A new image gets 0666 less 027, which is
  // 0640. The old image's 0604 would become 0600 under this mask, so keeping it shows that the
  // mode was carried over.
  const mode_t mask = umask(027);
  RunResult fresh =
      run_valdoren({sample_ldef(), sample_cel0(), dir.file("new.tga")}, "");
  RunResult replaced =
      run_valdoren({sample_ldef(), sample_cel0(), old_image}, "");
  // Restored before the first assertion, since a failing ASSERT leaves the function and would pass
  // this mask on to later tests in the process.
  umask(mask);

  ASSERT_EQ(fresh.status, 0) << fresh.err;
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(mode_of(dir.file("new.tga")), 0640u);
  EXPECT_EQ(mode_of(old_image), 0604u);
  EXPECT_TRUE(read_file(dir.file("new.tga")) == expected);
  EXPECT_TRUE(read_file(old_image) == expected);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"new.tga", "old.tga"}));
}

TEST(SafeOutput, ThroughSymbolicLinks) {
  ScratchDir dir;
  const std::string expected = sample_image();
  make_folder(dir.file("real"));
  const std::string target = dir.write("real/x.tga", "old");
  const std::string to_file = dir.link("img.tga", target);
  // A device cannot be replaced: it is written as it is.
  const std::string to_device = dir.link("null.tga", "/dev/null");

  RunResult r = run_valdoren({sample_ldef(), sample_cel0(), to_file}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  // Replacing the path as given would put a plain file where the link was; the link must stay and
  // its target receive the image.
  EXPECT_TRUE(is_symlink(to_file));
  EXPECT_TRUE(read_file(target) == expected);

  r = run_valdoren({sample_ldef(), sample_cel0(), to_device}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_symlink(to_device));
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  // Renaming an image over the target would turn the device into a regular file for the whole
  // system, which a run with enough rights could do.
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"real", "img.tga", "null.tga"}));
  // The target's folder is listed as well as the link's, since a temporary file could be left in
  // either.
  EXPECT_EQ(names_in(dir.file("real")), std::set<std::string>{"x.tga"});
}

// ---------------------------------------------------------------------------
// The man page and the install.

TEST(ManPage, LintsClean) {
  const std::string page = std::string(VALDOREN_SOURCE_DIR) + "/man/valdoren.1";
  // Checked before looking for any tool, so a missing or empty page fails even where mandoc is not
  // at hand.
  ASSERT_GT(read_file(page).size(), 0u);
  if (!outside_tool("mandoc"))
    return;
  const std::string mandoc = find_program("mandoc");
  // Messages of warning level and above count; mere style remarks do not.
  RunResult lint =
      run_program(mandoc, {"-T", "lint", "-W", "warning", page}, "");
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.out + lint.err, "");
  // groff, where it is installed, as a second reader.
  const std::string groff = find_program("groff");
  if (!groff.empty()) {
    // -ww turns on all warnings and -z suppresses the formatted page, so whatever is printed is a
    // complaint.
    RunResult r = run_program(groff, {"-ww", "-z", "-man", "-Tutf8", page}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST(Install, ProgramAndManPageIntoAPrefix) {
  // The cmake that configured this build.
  const std::string cmake = VALDOREN_CMAKE;
  const std::string exe = VALDOREN_BINARY;
  // The build folder is taken to be the one that holds the program, so the path must contain a
  // slash.
  const std::string build = exe.substr(0, exe.rfind('/'));
  ScratchDir prefix;
  RunResult r = run_program(
      cmake, {"--install", build, "--prefix", prefix.path()}, "", 60);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string installed = prefix.file("bin/valdoren");
  EXPECT_EQ(access(installed.c_str(), X_OK), 0);
  RunResult v = run_program(installed, {"--version"}, "");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("valdoren ", 0), 0u);
  // Stripped: no symbol table and no debugging sections, which the build
  // tree's program has.
  const std::string program = read_file(installed);
  // Proves that the search can find the section name in an unstripped program; without this, its
  // absence from the installed one would show nothing.
  EXPECT_NE(read_file(exe).find(".symtab"), std::string::npos);
  EXPECT_EQ(program.find(".symtab"), std::string::npos);
  EXPECT_EQ(program.find(".debug_info"), std::string::npos);
  EXPECT_EQ(program.find("GCC: ("), std::string::npos); // .comment

  // The man page compressed, and the package's papers beside it.
  const std::string gzip = find_program("gzip");
  ASSERT_FALSE(gzip.empty());
  // Unpacks to standard output and leaves the installed file as it is, so the page can be compared
  // with its source.
  RunResult page = run_program(
      gzip, {"-dc", prefix.file("share/man/man1/valdoren.1.gz")}, "");
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out,
            read_file(std::string(VALDOREN_SOURCE_DIR) + "/man/valdoren.1"));
  // Only the compressed page may be installed, not both forms side by side.
  EXPECT_FALSE(file_exists(prefix.file("share/man/man1/valdoren.1")));
  EXPECT_EQ(
      read_file(prefix.file("share/doc/valdoren/copyright")),
      read_file(std::string(VALDOREN_SOURCE_DIR) + "/packaging/copyright"));
  EXPECT_TRUE(file_exists(prefix.file("share/doc/valdoren/changelog.gz")));
  EXPECT_EQ(
      read_file(prefix.file("share/bash-completion/completions/valdoren")),
      read_file(std::string(VALDOREN_SOURCE_DIR) +
                "/packaging/bash-completion/valdoren"));
}
