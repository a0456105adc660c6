// Modules the readers cannot take, through the built program's dialogue.
#include "harness.h"
#include "sanitizers.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::int16_t>;

// The byte that ends each count in an LDEF module. It is a std::string so that "2" + ut + "3"
// joins text; two plain literals could not be added.
const std::string ut(1, '\x1F');

// 267 bytes, then the counts as given.
std::string ldef_with(const std::string &from267) {
  // Blanks stand in for everything before the counts, so the first character of from267 lands at
  // offset 267 and the cases differ only in what follows.
  return std::string(267, ' ') + from267;
}

std::string cel0_of(const std::vector<Cells> &rows,
                    sdts_writer::Layout layout = sdts_writer::Layout::AllD) {
  return sdts_writer::cel0_module(rows, layout);
}

// The DDR and data records of a two-row, three-column module, for cutting.
const std::vector<Cells> two_rows = {{1600, 1700, 1800}, {1650, 1750, 1826}};

// Cuts the DDR off by its length, which relies on cel0_module starting with exactly the bytes of
// cel0_ddr(). The cases can then damage the DDR or the records and join them again.
std::string data_records(sdts_writer::Layout layout) {
  return cel0_of(two_rows, layout).substr(sdts_writer::cel0_ddr().size());
}

// Overwrites as many bytes as text has, so the length and all later offsets stay put:
// with_field(all_d, 0, "40000") changes just the five length digits of the first record. The bytes
// are taken by value, so the caller's string can serve other cases.
std::string with_field(std::string bytes, std::size_t at,
                       const std::string &text) {
  return bytes.replace(at, text.size(), text);
}

// The whole dialogue over the two modules; the output name is typed too, so
// a run that went on too far would write it.
struct Dialogue {
  // Must stay the first member: members are initialised in order of declaration, and the three
  // paths below are made from it.
  ScratchDir dir;
  // Paths in the scratch folder, unlike the members of the same names in BadInput, which hold the
  // modules' bytes.
  std::string ldef, cel0, out;
  RunResult result;

  // Writes both modules but only names the output. A file at that path after a run can therefore
  // only have come from the program.
  Dialogue(const std::string &ldef_bytes, const std::string &cel0_bytes)
      : ldef(dir.write("l", ldef_bytes)), cel0(dir.write("c", cel0_bytes)),
        out(dir.file("out.tga")) {}

  void run(const RunLimits &limits = {}) {
    result = run_valdoren({}, dialogue::answers(ldef, cel0, out), 5, limits);
  }
};

// One faulty pair of modules. The message leaves out the program name and the path, which
// expect_stopped puts in front, since the path is known only once the Dialogue exists.
struct BadInput {
  const char *what;
  std::string ldef, cel0;
  bool cel0_named; // the message names the CEL0 module, not the LDEF one
  std::string message;
};

// Exit status 1, one line naming the file and the fault, nothing asked or
// written after the reading failed, and quickly.
void expect_stopped(const Dialogue &d, const BadInput &c) {
  const RunResult &r = d.result;
  const std::string &named = c.cel0_named ? d.cel0 : d.ldef;
  EXPECT_FALSE(r.timed_out);
  // A crash would show as a signal here, apart from the orderly exit with status 1 checked next.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  // Compares the whole error stream, so a second line or a warning beside the expected message
  // fails too.
  EXPECT_EQ(r.err, "valdoren: " + named + ": " + c.message + "\n");
  EXPECT_LT(r.seconds, time_bound(1.0));
  EXPECT_EQ(r.out.find(dialogue::output_prompt()), std::string::npos);
  // The prompts show how far the run came: an LDEF fault has to stop it before the CEL0 name is
  // asked for, a CEL0 fault only after.
  EXPECT_EQ(r.out.find(dialogue::cel0_prompt()) != std::string::npos,
            c.cel0_named);
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
  EXPECT_FALSE(file_exists(d.out));
}

} // namespace

TEST(ReadingErrors, LdefModulesThatStopTheRun) {
  // A sound cell module, so that the LDEF bytes alone can stop the run.
  const std::string cel0 = cel0_of(two_rows);
  // A count needs its terminator and at most five characters, whatever its value: "000002" is
  // refused although it means 2. The upper limit is tested on the full number, for 65538 cut to 16
  // bits would be 65538 - 65536 = 2 and pass as a plausible column count.
  const BadInput cases[] = {
      {"empty", "", cel0, false,
       "LDEF module ends before its row count is complete"},
      {"ends before byte 267", std::string(266, ' '), cel0, false,
       "LDEF module ends before its row count is complete"},
      {"ends in the row count", ldef_with("47"), cel0, false,
       "LDEF module ends before its row count is complete"},
      {"ends before the second terminator", ldef_with("2" + ut + "343"), cel0,
       false, "LDEF module ends before its column count is complete"},
      {"ends right after the row count", ldef_with("2" + ut), cel0, false,
       "LDEF module ends before its column count is complete"},
      {"row count too long", ldef_with("000002" + ut + "3" + ut), cel0, false,
       "LDEF row count is longer than five characters"},
      {"no terminator at all", ldef_with(std::string(5000, '7')), cel0, false,
       "LDEF row count is longer than five characters"},
      {"column count too long", ldef_with("2" + ut + "1234567" + ut), cel0,
       false, "LDEF column count is longer than five characters"},
      {"negative row count", ldef_with("-2" + ut + "3" + ut), cel0, false,
       "LDEF row count -2 is negative"},
      {"negative column count", ldef_with("2" + ut + "-3" + ut), cel0, false,
       "LDEF column count -3 is negative"},
      {"row count above 32767", ldef_with("32768" + ut + "3" + ut), cel0, false,
       "LDEF row count 32768 is larger than 32767"},
      {"column count above 32767", ldef_with("2" + ut + "65538" + ut), cel0,
       false, "LDEF column count 65538 is larger than 32767"},
  };
  for (const BadInput &c : cases) {
    SCOPED_TRACE(c.what);
    Dialogue d(c.ldef, c.cel0);
    ASSERT_LE(d.out.size(), 39u);
    d.run();
    expect_stopped(d, c);
  }
}

TEST(ReadingErrors, CellModulesThatStopTheRun) {
  using sdts_writer::Layout;
  // Two rows of three columns, the shape of two_rows: the reader expects two data records, hence
  // the "of 2" in the messages below.
  const std::string ldef = sdts_writer::ldef_module(2, 3);
  const std::string ddr = sdts_writer::cel0_ddr();
  const std::string all_d = data_records(Layout::AllD);
  const std::string r_bare = data_records(Layout::RThenBare);
  // A complete record that can be used twice: sound as record 1, then with one field changed as
  // record 2, which shows that later leaders are checked like the first.
  const std::string first_d =
      sdts_writer::record('D', sdts_writer::row_fields(1, two_rows[0]), 3, 3);
  // Records without leader are accepted only after a 'D' or 'R' record, so this one has to come
  // first for the reader to get as far as scanning a bare record.
  const std::string first_r =
      sdts_writer::record('R', sdts_writer::row_fields(1, two_rows[0]), 3, 2);
  // The second row's field area alone, with no leader in front.
  const std::string bare =
      sdts_writer::field_area(sdts_writer::row_fields(2, two_rows[1]));
  // In a leader the record length is the five digits at offset 0 and the base address the five at
  // offset 12, where with_field plants its values. The last two cases both lack a terminator: with
  // 10 bytes left the end of the file is reported, while 200000 bytes must end in a message about
  // the terminator, so the search may not simply run on.
  const BadInput cases[] = {
      {"empty", ldef, "", true,
       "CEL0 module ends inside its data descriptive record"},
      {"ends in the DDR", ldef, ddr.substr(0, ddr.size() - 1), true,
       "CEL0 module ends inside its data descriptive record"},
      {"DDR length above 32767", ldef, with_field(ddr + all_d, 0, "32768"),
       true, "DDR length 32768 is larger than this reader takes (32767)"},
      {"record length above 32767", ldef, ddr + with_field(all_d, 0, "40000"),
       true,
       "record length of data record 1 40000 is larger than this reader "
       "takes (32767)"},
      {"base address above 32767", ldef,
       ddr + first_d + with_field(first_d, 12, "99999"), true,
       "base address of data record 2 99999 is larger than this reader "
       "takes (32767)"},
      {"base address of an R record above 32767", ldef,
       ddr + with_field(r_bare, 12, "32768"), true,
       "base address of data record 1 32768 is larger than this reader "
       "takes (32767)"},
      {"no leader before any D or R record", ldef, ddr + bare + bare, true,
       "data record 1 has no leader and follows no 'D' or 'R' record"},
      {"fewer records than rows", ldef, ddr + first_d, true,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
      {"no data record", ldef, ddr, true,
       "CEL0 module ends in data record 1 of 2 (one record per raster row)"},
      {"ends in the cells", ldef, ddr + all_d.substr(0, all_d.size() - 4), true,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
      {"ends in the leader", ldef, ddr + first_d + first_d.substr(0, 10), true,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
      {"ends in the scan for the field terminator", ldef,
       ddr + first_r + bare.substr(0, 10), true,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
      {"no field terminator in a record without leader", ldef,
       ddr + first_r + std::string(200000, 'x'), true,
       "data record 2 has no field terminator before its cells"},
  };
  for (const BadInput &c : cases) {
    SCOPED_TRACE(c.what);
    Dialogue d(c.ldef, c.cel0);
    d.run();
    expect_stopped(d, c);
  }
}

TEST(ReadingErrors, RastersThatCannotBeHadStopTheRun) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed "
                  "allocation instead of throwing";
#else
  if (emulated())
    GTEST_SKIP() << "under qemu the address space is the emulator's, with "
                    "its own reservations and code cache: a limit there bounds "
                    "no raster of the program's";
  // About 2 GB of rasters against an address space of 256 MB.
  const BadInput c = {"32767 x 16365", sdts_writer::ldef_module(32767, 16365),
                      cel0_of(two_rows), false,
                      "not enough memory for a raster of 32767 rows and "
                      "16365 columns"};
  Dialogue d(c.ldef, c.cel0);
  RunLimits small;
  // 256 << 20 is 268,435,456 bytes, while 32767 x 16365 is 536,231,955 cells: even one byte a cell
  // would not fit. The message is expected before the CEL0 prompt, so the memory must be asked for
  // as soon as the counts are known.
  small.address_space = rlim_t{256} << 20;
  d.run(small);
  expect_stopped(d, c);
#endif
}

TEST(ReadingErrors, OddButReadableModulesGoOn) {
  using sdts_writer::Layout;
  struct Case {
    const char *what;
    int rows, cols;
    std::vector<Cells> file;
    // The extremes the program prints. When no cell is kept they are 0 and 9000, the minimum above
    // the maximum, and the run still has to succeed.
    int max, min;
    // For "short", 2 x 4 pixels less the four cells present leave four black, and the cell at
    // elevation 0 makes five.
    std::size_t black, white; // pixels at 0 (lowest and no data) and 254
  } cases[] = {
      // The dropped cells would be the extremes if they counted. A span of
      // 254 maps each metre to one level exactly.
      {"excess",
       2,
       2,
       {{0, 127, 9000, -900}, {200, 254, 9999, -999}},
       254,
       0,
       1,
       1},
      // The cells a short record leaves hold no data: black.
      {"short", 2, 4, {{0, 127}, {200, 254}}, 254, 0, 5, 1},
      // Counts of 0: no record is read, or none of its cells is kept.
      {"no rows", 0, 3, {{10, 20, 30}}, 0, 9000, 0, 0},
      {"no columns", 2, 0, {{10, 20}, {30, 40}}, 0, 9000, 0, 0},
  };
  for (const Case &c : cases) {
    // Where a record ends is found differently with and without a leader, so surplus or lacking
    // cells must not shift the start of the next row in any layout.
    for (Layout layout :
         {Layout::AllD, Layout::RThenBare, Layout::DThenRThenBare}) {
      SCOPED_TRACE(std::string(c.what) + ", layout " +
                   std::to_string(static_cast<int>(layout)));
      // The counts come from the case and the records from its cells, so the two modules disagree
      // on purpose.
      Dialogue d(sdts_writer::ldef_module(c.rows, c.cols),
                 cel0_of(c.file, layout));
      d.run();
      const RunResult &r = d.result;
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_LT(r.seconds, time_bound(1.0));
      EXPECT_NE(r.out.find("max_elevation is:  " + std::to_string(c.max) +
                           "\nmin_elevation is:  " + std::to_string(c.min) +
                           "\n"),
                std::string::npos);
      const std::string image = read_file(d.out);
      // 786 is the 18-byte header and the 768-byte palette; a raster without cells gives just
      // those. The assertion also guards the substr below, which throws on a shorter image.
      ASSERT_EQ(image.size(), 786u + static_cast<unsigned>(c.rows * c.cols));
      const std::string pixels = image.substr(786);
      EXPECT_EQ(static_cast<std::size_t>(
                    std::count(pixels.begin(), pixels.end(), '\0')),
                c.black);
      // '\xFE' is 254 as a char. The int 254 would match nothing where char is signed, as the
      // stored byte then compares as -2.
      EXPECT_EQ(static_cast<std::size_t>(
                    std::count(pixels.begin(), pixels.end(), '\xFE')),
                c.white);
    }
  }
}
