// Bad input through the built program: whatever the modules hold, a run ends
// with one message and status 1 or with a whole image, never a crash or a
// hang, and a stopped run leaves no image behind.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Grid = std::vector<std::vector<std::int16_t>>;
using sdts_writer::cel0_module;
using sdts_writer::Layout;
using sdts_writer::ldef_module;

using dialogue::answers;

RunResult convert(const std::string &ldef, const std::string &cel0,
                  const std::string &out, double timeout = 20) {
  return run_valdoren({}, answers(ldef, cel0, out), timeout);
}

// A stop: status 1, one line on standard error naming `file`, no closing
// lines, no image.
void expect_stop(const RunResult &r, const std::string &file,
                 const std::string &out) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + file + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
  EXPECT_FALSE(file_exists(out));
}

// Header fields that say "8-bit colour-mapped, rows x columns".
void expect_header(const std::string &image, int rows, int columns) {
  ASSERT_GE(image.size(), 786u);
  const auto b = [&](int i) { return static_cast<unsigned char>(image[i]); };
  EXPECT_EQ(b(1), 1);
  EXPECT_EQ(b(2), 1);
  EXPECT_EQ(b(16), 8);
  EXPECT_EQ(b(12) | b(13) << 8, columns);
  EXPECT_EQ(b(14) | b(15) << 8, rows);
}

// A finished run: status 0 and an image of the raster's size.
std::string expect_image(const RunResult &r, const std::string &out, int rows,
                         int columns) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string image = read_file(out);
  EXPECT_EQ(image.size(), 786u + static_cast<std::size_t>(rows) * columns);
  expect_header(image, rows, columns);
  return image;
}

// Either of the two clean ends.
void expect_clean_end(const RunResult &r, const std::string &file,
                      const std::string &out, int rows, int columns) {
  if (r.status == 0)
    expect_image(r, out, rows, columns);
  else
    expect_stop(r, file, out);
}

std::string pixels(const std::string &image) { return image.substr(786); }

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

// A small transfer with every record kind: two 'D' records, one 'R', one
// without leader.
const Grid small_grid = {{1500, 1510, 1520},
                         {1530, 1540, -32766},
                         {1560, 1570, 1580},
                         {1590, 1600, 1610}};

// A good 4 x 3 transfer and a FIFO beside it.
struct SmallTransfer {
  std::string ldef, cel0, fifo;
  explicit SmallTransfer(const ScratchDir &dir)
      : ldef(dir.write("l.ddf", ldef_module(4, 3))),
        cel0(dir.write("c.ddf",
                       cel0_module(small_grid, Layout::DThenRThenBare))),
        fifo(dir.file("fifo")) {
    if (::mkfifo(fifo.c_str(), 0600) != 0)
      throw std::runtime_error("mkfifo failed");
  }
};

TEST(BadInput, NamesThatAreNoModuleAreAskedForAgain) {
  ScratchDir dir;
  const SmallTransfer t(dir);
  const std::string &ldef = t.ldef, &cel0 = t.cel0, &fifo = t.fifo;
  // A writer that never writes nor closes: a reader would wait for ever.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string zero_link = dir.link("z", "/dev/zero");

  const std::string names[] = {dir.file("missing.ddf"), dir.path(), "/dev/zero",
                               zero_link, fifo};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    // As the LDEF module, then as the CEL0 module: each time the prompt
    // comes back, and the good name given then is taken.
    const std::string out = dir.file("o.tga");
    RunResult r = run_valdoren(
        {}, "k" + name + "\n" + answers(ldef, cel0, out).substr(1), 10);
    EXPECT_NE(r.out.find(dialogue::cannot_open(name) + dialogue::ldef_prompt()),
              std::string::npos);
    expect_image(r, out, 4, 3);
    ::unlink(out.c_str());

    r = run_valdoren(
        {}, "k" + ldef + "\n" + name + "\n" + cel0 + "\n" + out + "\nk", 10);
    EXPECT_NE(r.out.find(dialogue::cannot_open(name) + dialogue::cel0_prompt()),
              std::string::npos);
    expect_image(r, out, 4, 3);
    ::unlink(out.c_str());

    // Nobody left to ask: the run stops at the prompt.
    r = run_valdoren({}, "k" + name + "\n", 10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: standard input ended while asking for the "
                     "LDEF module (xxxxldef.ddf)\n");
  }
  ::close(writer);
}

// An output FIFO that nobody reads would hold the open for ever: the
// dialogue asks again and the command line stops. With a reader it is
// written like any file.
TEST(BadInput, OutputFifoWithoutAReaderIsRefused) {
  ScratchDir dir;
  const SmallTransfer t(dir);
  const std::string &ldef = t.ldef, &cel0 = t.cel0, &fifo = t.fifo;

  const std::string out = dir.file("o.tga");
  RunResult r = run_valdoren(
      {}, "k" + ldef + "\n" + cel0 + "\n" + fifo + "\n" + out + "\nk", 10);
  EXPECT_NE(r.out.find(dialogue::cannot_open(fifo) + dialogue::output_prompt()),
            std::string::npos);
  expect_image(r, out, 4, 3);

  r = run_valdoren({ldef, cel0, fifo}, "", 10);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + fifo + ": ", 0), 0u) << r.err;

  // A reader that takes everything: the image goes through the FIFO whole.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string through;
  r = run_valdoren({ldef, cel0, fifo}, "", 10);
  char buf[4096];
  ssize_t got;
  while ((got = ::read(reader, buf, sizeof buf)) > 0)
    through.append(buf, static_cast<std::size_t>(got));
  ::close(reader);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(through, read_file(out));
}

// Modules the program refuses once they are open: the message names the file
// and says what is wrong.
TEST(BadInput, BrokenModulesStopWithAMessage) {
  std::mt19937 random(8211);
  std::string garbage(3000, '\0');
  for (char &c : garbage)
    c = static_cast<char>(random());
  const std::string good_cel0 = cel0_module(small_grid, Layout::RThenBare);
  const std::string no_leader_first =
      sdts_writer::cel0_ddr() +
      sdts_writer::field_area(sdts_writer::row_fields(1, small_grid[0]));
  std::string long_ddr = good_cel0;
  long_ddr.replace(0, 5, "40000");
  const std::string records = good_cel0.substr(sdts_writer::cel0_ddr().size());
  const Grid wide_grid(2, std::vector<std::int16_t>(1087, 1600));
  std::string cut_10m =
      cel0_module(wide_grid, Layout::RThenBare, sdts_writer::length_digits_10m);
  cut_10m.resize(cut_10m.size() - 1000);

  struct Case {
    const char *what;
    std::string ldef, cel0;
    enum { Ldef, Cel0, Either } named; // the module the message names
    const char *says; // part of the message; nullptr where any will do
  } cases[] = {
      {"empty LDEF", "", good_cel0, Case::Ldef, "ends before its row count"},
      {"LDEF ends in the column count", ldef_module(4, 3).substr(0, 270),
       good_cel0, Case::Ldef, "ends before its column count"},
      {"garbage LDEF", garbage, good_cel0, Case::Ldef, "LDEF"},
      {"text LDEF", std::string(400, 'x'), good_cel0, Case::Ldef, "LDEF"},
      {"negative row count", ldef_module(-3, 3), good_cel0, Case::Ldef,
       "negative"},
      {"negative column count", ldef_module(4, -1), good_cel0, Case::Ldef,
       "negative"},
      {"row count above 32767", ldef_module(40000, 3), good_cel0, Case::Ldef,
       "32767"},
      {"column count of six characters", ldef_module(4, 100000), good_cel0,
       Case::Ldef, "five characters"},
      {"empty CEL0", ldef_module(4, 3), "", Case::Cel0,
       "data descriptive record"},
      {"CEL0 ends in its DDR", ldef_module(4, 3), good_cel0.substr(0, 100),
       Case::Cel0, "data descriptive record"},
      {"DDR length above 32767", ldef_module(4, 3), long_ddr, Case::Cel0,
       "32767"},
      {"fewer records than rows", ldef_module(5, 3), good_cel0, Case::Cel0,
       "data record 5"},
      {"first record without leader", ldef_module(1, 3), no_leader_first,
       Case::Cel0, "no leader"},
      {"garbage CEL0", ldef_module(4, 3), garbage, Case::Cel0, nullptr},
      {"10 m CEL0 cut in its last record", ldef_module(2, 1087), cut_10m,
       Case::Cel0, "ends in data record 2 of 2"},
      {"32-bit cells", ldef_module(4, 3),
       sdts_writer::cel0_ddr("(B(32))") + records, Case::Cel0,
       "cell values are (B(32)), not 16-bit integers (B(16))"},
      {"real-number cells", ldef_module(4, 3),
       sdts_writer::cel0_ddr("(R(8))") + records, Case::Cel0,
       "cell values are (R(8)), not 16-bit integers (B(16))"},
      {"column count wider than a record holds", ldef_module(4, 16366),
       good_cel0, Case::Ldef, "wider than a cell module's record holds"},
      // Either no memory for the rasters, or the cell module ends first.
      {"huge raster, short CEL0", ldef_module(32767, 16365), good_cel0,
       Case::Either, nullptr},
      {"many rows, short CEL0", ldef_module(32767, 1), good_cel0, Case::Cel0,
       "data record 5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string ldef = dir.write("l.ddf", c.ldef);
    const std::string cel0 = dir.write("c.ddf", c.cel0);
    const std::string out = dir.file("o.tga");
    const RunResult r = convert(ldef, cel0, out, 60);
    // A raster too big for memory stops at the LDEF module, else the cell
    // module ends first.
    const bool names_ldef =
        c.named == Case::Ldef || (c.named == Case::Either &&
                                  r.err.find(ldef + ": ") != std::string::npos);
    expect_stop(r, names_ldef ? ldef : cel0, out);
    const char *says = c.says;
    if (c.named == Case::Either)
      says = names_ldef ? "not enough memory" : "data record 5";
    if (says) {
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    // Reading failed, so the output prompt never came.
    EXPECT_EQ(r.out.find(dialogue::output_prompt()), std::string::npos);
  }
}

// The cell-format stop on the command line: the same line, status 1, and
// no image, nor the temporary file it would have been written to.
TEST(BadInput, CellsThatAreNot16BitStopOnTheCommandLineToo) {
  ScratchDir dir;
  const std::string ldef = dir.write("l.ddf", ldef_module(4, 3));
  const std::string cel0 =
      dir.write("c.ddf", sdts_writer::cel0_ddr("(B(32))") +
                             cel0_module(small_grid, Layout::RThenBare)
                                 .substr(sdts_writer::cel0_ddr().size()));
  const std::string out = dir.file("o.tga");
  const RunResult r = run_valdoren({ldef, cel0, out}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + cel0 +
                       ": cell values are (B(32)), not 16-bit integers "
                       "(B(16))\n");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.path().c_str())) {
    while (const dirent *e = ::readdir(d))
      if (e->d_name[0] != '.')
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c.ddf", "l.ddf"}));
}

// Counts of 0, and records that do not fit the raster, convert. With the
// extremes 0 and 254 every valid cell is its own gray level, so the pixels
// show which cells were kept; the first record is the top row, and the file
// holds the bottom row first.
TEST(BadInput, OddShapesConvert) {
  const Grid five_wide = {{0, 254, 10, 999, -500}, {20, 30, 40, 999, -500}};
  const Grid three_wide = {{0, 254, 10}, {20, 30, 40}};
  std::vector<std::int16_t> widest(499);
  for (std::size_t j = 0; j < widest.size(); ++j)
    widest[j] = static_cast<std::int16_t>(j % 255);
  // 10 m rows: a usual one, and the widest the writer's records hold, whose
  // field lengths need five digits.
  auto levels = [](std::size_t n, std::size_t shift) {
    std::vector<std::int16_t> row(n);
    for (std::size_t j = 0; j < n; ++j)
      row[j] = static_cast<std::int16_t>((j + shift) % 255);
    return row;
  };
  const Grid ten_metre = {levels(1087, 0), levels(1087, 7)};
  const Grid widest_10m = {levels(16338, 3)};

  struct Case {
    const char *what;
    int rows, columns;
    std::string cel0;
    std::string pixels;
  } cases[] = {
      // Cells past the raster are dropped, 999 and -500 among them: they do
      // not count for the extremes either.
      {"records longer than the raster", 2, 3,
       cel0_module(five_wide, Layout::RThenBare),
       bytes({20, 30, 40, 0, 254, 10})},
      {"records longer, with leaders", 2, 3,
       cel0_module(five_wide, Layout::AllD), bytes({20, 30, 40, 0, 254, 10})},
      // Columns no record reaches are no-data, black.
      {"records shorter than the raster", 2, 5,
       cel0_module(three_wide, Layout::RThenBare),
       bytes({20, 30, 40, 0, 0, 0, 254, 10, 0, 0})},
      {"one row as wide as a record can be", 1, 16365,
       cel0_module({widest}, Layout::AllD),
       std::string(widest.begin(), widest.end()) +
           std::string(16365 - 499, '\0')},
      {"10 m rows", 2, 1087,
       cel0_module(ten_metre, Layout::RThenBare,
                   sdts_writer::length_digits_10m),
       std::string(ten_metre[1].begin(), ten_metre[1].end()) +
           std::string(ten_metre[0].begin(), ten_metre[0].end())},
      {"a 10 m row as wide as the writer's records hold", 1, 16338,
       cel0_module(widest_10m, Layout::AllD, 5),
       std::string(widest_10m[0].begin(), widest_10m[0].end())},
      {"no rows", 0, 3, sdts_writer::cel0_ddr(), ""},
      {"no columns", 2, 0, cel0_module(three_wide, Layout::RThenBare), ""},
      {"no rows and no columns", 0, 0, sdts_writer::cel0_ddr(), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string ldef = dir.write("l.ddf", ldef_module(c.rows, c.columns));
    const std::string cel0 = dir.write("c.ddf", c.cel0);
    const std::string out = dir.file("o.tga");
    const std::string image =
        expect_image(convert(ldef, cel0, out), out, c.rows, c.columns);
    if (c.pixels.size() < 64)
      EXPECT_EQ(pixels(image), c.pixels);
    else
      EXPECT_TRUE(pixels(image) == c.pixels) << "pixels differ";
  }
}

TEST(BadInput, EveryTruncationOfTheCellModuleStops) {
  ScratchDir dir;
  const std::string ldef = dir.write("l.ddf", ldef_module(4, 3));
  const std::string module = cel0_module(small_grid, Layout::DThenRThenBare);
  const std::string out = dir.file("o.tga");

  const std::string whole =
      expect_image(convert(ldef, dir.write("c.ddf", module), out), out, 4, 3);
  ::unlink(out.c_str());
  // Every record, the last one's closing byte included, is needed.
  for (std::size_t cut = 0; cut < module.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::string cel0 = dir.write("c.ddf", module.substr(0, cut));
    expect_stop(convert(ldef, cel0, out), cel0, out);
    if (HasFailure())
      break;
  }
}

TEST(BadInput, EveryTruncationOfTheLdefModuleStopsOrConverts) {
  ScratchDir dir;
  const std::string module = ldef_module(4, 3);
  ASSERT_EQ(module.substr(267, 4), "4\x1f"
                                   "3\x1f");
  const std::string cel0 =
      dir.write("c.ddf", cel0_module(small_grid, Layout::RThenBare));
  const std::string out = dir.file("o.tga");
  for (std::size_t cut = 0; cut <= module.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::string ldef = dir.write("l.ddf", module.substr(0, cut));
    const RunResult r = convert(ldef, cel0, out);
    // Nothing after the column count's terminator is read.
    if (cut >= 267 + 4) {
      expect_image(r, out, 4, 3);
      ::unlink(out.c_str());
    } else {
      expect_stop(r, ldef, out);
    }
    if (HasFailure())
      break;
  }
}

TEST(BadInput, RealCellModuleWithBytesChangedEndsCleanly) {
  if (!file_exists(real_cel0()))
    GTEST_SKIP() << "no real transfer at " << real_cel0();
  const std::string original = read_file(real_cel0());
  ASSERT_GT(original.size(), 300000u);
  ScratchDir dir;
  const std::string ldef = dir.link("l.ddf", real_ldef());
  const std::string cel0 = dir.file("c.ddf");
  const std::string out = dir.file("o.tga");

  // The DDR and the first records' leaders and directories densely, the
  // rest of the file at even steps; values that mean something to the
  // reader among them.
  std::vector<std::size_t> places;
  for (std::size_t p = 0; p < 420; p += 3)
    places.push_back(p);
  for (std::size_t p = 420; p < original.size(); p += original.size() / 80)
    places.push_back(p);
  places.push_back(original.size() - 1);
  const unsigned char values[] = {0x00, 0xFF, 0x1E, 0x1F, '9',
                                  'D',  'R',  '-',  0x80};

  int stops = 0, images = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    std::string changed = original;
    unsigned char v = values[i % sizeof values];
    if (static_cast<unsigned char>(changed[places[i]]) == v)
      v = static_cast<unsigned char>(v ^ 0x01);
    changed[places[i]] = static_cast<char>(v);
    dir.write("c.ddf", changed);
    SCOPED_TRACE("byte " + std::to_string(places[i]) + " set to " +
                 std::to_string(v));
    const RunResult r = convert(ldef, cel0, out);
    expect_clean_end(r, cel0, out, 471, 343);
    (r.status == 0 ? images : stops) += 1;
    ::unlink(out.c_str());
    if (HasFailure())
      break;
  }
  // Both ends are reached: changed cells still convert, changed structure
  // stops.
  EXPECT_GT(stops, 0);
  EXPECT_GT(images, 0);
}

TEST(BadInput, FullDiskAtTheOutputIsReported) {
  ScratchDir dir;
  const std::string ldef = dir.link("l.ddf", sample_ldef());
  const std::string cel0 = dir.link("c.ddf", sample_cel0());

  RunResult r = convert(ldef, cel0, "/dev/full");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: /dev/full: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Done"), std::string::npos);

  // A regular file that cannot grow past 2 KB stands for a full disk: the
  // broken image is removed. SIGXFSZ is ignored so the write fails instead.
  const std::string out = dir.file("o.tga");
  RunLimits full;
  full.file_size = 2048;
  full.ignore_sigxfsz = true;
  r = run_valdoren({}, answers(ldef, cel0, out), 10, full);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + out + ": ", 0), 0u) << r.err;
  EXPECT_FALSE(file_exists(out));
}

} // namespace
