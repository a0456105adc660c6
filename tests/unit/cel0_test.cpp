#include "console/console.h"
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "sdts/ddr.h"
#include "sdts_writer.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::int16_t>;

constexpr std::int16_t no_data = -32767; // what a short record leaves
const char ft = '\x1E';

std::string five(int value) {
  std::string s = std::to_string(value);
  return std::string(5 - s.size(), '0') + s;
}

std::string big_endian(const Cells &cells) {
  std::string s;
  for (std::int16_t c : cells) {
    const auto u = static_cast<std::uint16_t>(c);
    s += static_cast<char>(u >> 8);
    s += static_cast<char>(u & 0xFF);
  }
  return s;
}

// Cells that show any shift of a byte: no two neighbours alike.
Cells ramp(std::size_t n, int start = 1000) {
  Cells c;
  for (std::size_t k = 0; k < n; ++k)
    c.push_back(static_cast<std::int16_t>(start + 3 * static_cast<int>(k)));
  return c;
}

// A record with leader 'D' or 'R' laid out by position: base address P, the
// last directory entry's length and position text just before the
// directory's terminator at P - 1, Q bytes of other fields, then the cell
// bytes and a closing byte. `entry_map` stands at positions 20 to 23 when
// given. Unused bytes are digits, so a reader that looks one byte off reads a
// different number (and an entry map of "99" declares widths no record has).
std::string leader_record(char id, int P, const std::string &length_text,
                          const std::string &position_text, int Q,
                          const std::string &cell_bytes,
                          const std::string &entry_map = "",
                          char closing = '\x1E') {
  std::string r(static_cast<std::size_t>(P), '9');
  const int total = P + Q + static_cast<int>(cell_bytes.size()) + 1;
  r.replace(0, 5, five(total));
  r[5] = ' ';
  r[6] = id;
  r.replace(12, 5, five(P));
  r.replace(20, entry_map.size(), entry_map);
  const int at = P - 1 - static_cast<int>(position_text.size()) -
                 static_cast<int>(length_text.size());
  r.replace(static_cast<std::size_t>(at), length_text.size(), length_text);
  r.replace(static_cast<std::size_t>(at) + length_text.size(),
            position_text.size(), position_text);
  r[static_cast<std::size_t>(P - 1)] = ft;
  // The other fields: bytes that are no cell value of the ramp.
  return r + std::string(static_cast<std::size_t>(Q), '\x7F') + cell_bytes +
         closing;
}

std::string d_record(const Cells &cells) {
  const std::string L = std::to_string(2 * cells.size() + 1);
  return leader_record('D', 55, std::string(3 - L.size(), '0') + L, "020", 20,
                       big_endian(cells));
}

std::string r_record(const Cells &cells) {
  const std::string L = std::to_string(2 * cells.size() + 1);
  return leader_record('R', 55, std::string(3 - L.size(), '0') + L, "20", 20,
                       big_endian(cells));
}

// A record without leader: `head` stands at positions 0 to 7, then filler up
// to the field terminator at position T, then the cells and a closing byte.
std::string bare_record(const std::string &head, int T, const Cells &cells) {
  std::string r = head + std::string(static_cast<std::size_t>(T) - 8, 'x');
  return r + ft + big_endian(cells) + ft;
}

// One converter with rasters of the given shape, reading a scratch module.
class CellReader : public ::testing::Test {
protected:
  void shape(std::int16_t rows, std::int16_t cols) {
    v_.nrows = rows;
    v_.ncols = cols;
    v_.setup_array(rows, cols);
  }
  // Opens the module positioned at its first data record (no DDR).
  void records(const std::string &bytes) {
    v_.infile1.open(dir_.write("c.ddf", bytes),
                    std::ios::in | std::ios::binary);
    ASSERT_TRUE(v_.infile1.is_open());
  }
  long consumed() {
    return static_cast<long>(
        v_.infile1.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
  }
  Cells row(int r) const {
    return Cells(v_.raw_array[r], v_.raw_array[r] + v_.ncols);
  }
  void read_all() {
    for (std::int16_t r = 0; r < v_.nrows; ++r)
      v_.get_data(r);
  }

  ScratchDir dir_;
  FedConsole console_;
  valdoren v_{console_, valdoren::Start::Nothing};
};

} // namespace

// The last directory entry is found from the base address with the widths
// the leader's entry map declares; the cells stand at base address + field
// position. An entry map that declares no usable widths reads the record at
// the 30 m widths ('D': three-digit lengths and positions; 'R': three and
// two).
TEST_F(CellReader, RecordsWithLeaderReadTheirLastEntryAtTheDeclaredWidths) {
  struct Case {
    const char *what;
    char id;
    std::string entry_map; // positions 20 to 23
    int P;
    std::string length_text, position_text; // as laid out before P - 1
    int Q;
    std::size_t cells;
  } cases[] = {
      // P = 55, length 701 at 48..50, position 20 at 51..53: 350 cells from
      // 75; in an 'R' record both numbers stand one byte later.
      {"D, 30 m", 'D', "3304", 55, "701", "020", 20, 350},
      {"R, 30 m", 'R', "3204", 52, "701", "20", 20, 350},
      {"D, 10 m", 'D', "4304", 58, "2175", "029", 29, 1087},
      {"R, 10 m", 'R', "4204", 55, "2175", "29", 29, 1087},
      {"D, two-digit positions", 'D', "3204", 52, "701", "20", 20, 350},
      {"R, three-digit positions", 'R', "3304", 55, "701", "020", 20, 350},
      {"D, five-digit lengths", 'D', "5304", 61, "12001", "029", 29, 6000},
      {"D, one-digit lengths and positions", 'D', "1104", 61, "7", "5", 5, 3},
      // Widths that cannot be taken at their word: the 30 m ones.
      {"D, entry map of blanks", 'D', "    ", 55, "701", "020", 20, 350},
      {"R, entry map of letters", 'R', "ab04", 55, "701", "20", 20, 350},
      {"D, widths of 0", 'D', "0004", 55, "701", "020", 20, 350},
      {"R, widths of 6", 'R', "6604", 55, "701", "20", 20, 350},
      {"D, widths of 9", 'D', "9904", 55, "701", "020", 20, 350},
      {"D, tag width not a digit", 'D', "430x", 58, "701", "020", 20, 350},
      {"D, no whole number of entries", 'D', "4304", 55, "701", "020", 20, 350},
      {"D, entries longer than the directory", 'D', "5504", 33, "701", "020",
       20, 350},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Cells cells = ramp(c.cells, c.id == 'D' ? 1000 : -900);
    const std::string rec =
        leader_record(c.id, c.P, c.length_text, c.position_text, c.Q,
                      big_endian(cells), c.entry_map);
    const std::size_t size =
        static_cast<std::size_t>(c.P + c.Q) + 2 * c.cells + 1;
    ASSERT_EQ(rec.size(), size);
    v_.infile1.close();
    v_.release_rasters();
    shape(1, static_cast<std::int16_t>(c.cells));
    records(rec + "NEXT");
    v_.get_data(0);
    EXPECT_EQ(row(0), cells);
    EXPECT_EQ(consumed(), static_cast<long>(size));
    EXPECT_EQ(v_.tempchar, 0x1E);
    EXPECT_EQ(v_.data_elements, static_cast<std::int16_t>(c.cells));
    EXPECT_EQ(v_.data_pointer, c.P);
    EXPECT_EQ(v_.data_offset, c.Q);
    EXPECT_EQ(v_.ReadOneByte(v_.infile1), 'N');
  }
}

TEST_F(CellReader, RecordWithoutLeaderReusesTheCountAfterItsFirstTerminator) {
  // The head fills positions 0 to 7: terminators there do not end the skip,
  // and any byte but 'D' or 'R' at 6, lower case included, means no leader.
  struct Case {
    const char *what;
    std::string head;
    int T;
  } cases[] = {
      {"terminators at 0..7, T = 8", std::string(8, ft), 8},
      {"terminators at 0..7, T = 9", std::string(8, ft), 9},
      {"usual record id", std::string("0000002") + ft, 30},
      {"lower-case d", std::string("     ") + " d" + ft, 12},
      {"lower-case r", std::string("00000 r "), 8},
      // The skip takes at most the longest record's 99999 bytes from 8 on.
      {"terminator as the last byte the skip takes",
       std::string("0000002") + ft, 8 + 99999 - 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Cells first = ramp(350), second = ramp(350, 5000);
    const std::string lead = r_record(first);
    const std::string bare = bare_record(c.head, c.T, second);
    ASSERT_EQ(bare.size(), static_cast<std::size_t>(c.T + 702));
    v_.infile1.close();
    v_.release_rasters();
    shape(2, 350);
    records(lead + bare + "NEXT");
    v_.get_data(0);
    v_.get_data(1);
    EXPECT_EQ(row(0), first);
    EXPECT_EQ(row(1), second);
    EXPECT_EQ(consumed(), static_cast<long>(lead.size() + bare.size()));
    EXPECT_EQ(v_.ReadOneByte(v_.infile1), 'N');
  }
}

TEST_F(CellReader, FieldLengthGivesTheCellCount) {
  struct Case {
    std::string length_text;
    std::size_t cells;
  } cases[] = {{"700", 349}, {"701", 350}, {"000", 0}, {"001", 0},
               {"002", 0},   {"003", 1},   {"-99", 0}, {"  5", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length_text);
    const Cells cells = ramp(c.cells);
    v_.infile1.close();
    v_.release_rasters();
    shape(1, 350);
    records(
        leader_record('D', 55, c.length_text, "020", 20, big_endian(cells)) +
        "NEXT");
    v_.get_data(0);
    Cells expected = cells;
    expected.resize(350, no_data);
    EXPECT_EQ(row(0), expected);
    EXPECT_EQ(consumed(), static_cast<long>(55 + 20 + 2 * c.cells + 1));
    EXPECT_EQ(v_.ReadOneByte(v_.infile1), 'N');
  }
}

TEST_F(CellReader, ExtremesCountCellsAboveMinus1000) {
  struct Case {
    const char *what;
    Cells cells;
    std::int16_t max_before, min_before;
    std::int16_t max, min;
  } cases[] = {
      {"-1000 is no data", {-1000}, 0, 9000, 0, 9000},
      {"-999 counts", {-999}, 0, 9000, 0, -999},
      {"no valid cell", {-32767, -32766, -1000, -32768}, 0, 9000, 0, 9000},
      {"all above 9000", {9500, 9100, 32767}, 0, 9000, 32767, 9000},
      {"all below 0", {-5, -3, -700}, 0, 9000, 0, -700},
      {"mixed", {1600, 1826, -32766, 1520, 1700}, 0, 9000, 1826, 1520},
      {"equal to the extremes", {500, 200, 300}, 500, 200, 500, 200},
      {"beyond the extremes", {501, 199}, 500, 200, 501, 199},
      // Extremes set below -1000 beforehand: no-data cells above them still
      // do not count, valid ones do.
      {"no data above a low maximum", {-1500, -1001}, -2000, 9000, -2000, 9000},
      {"valid above a low maximum", {-1500, -500}, -2000, 9000, -500, -500},
      {"every kind in one row",
       {-32768, 32767, -1000, -999, 0, -32767},
       0,
       9000,
       32767,
       -999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    v_.infile1.close();
    v_.release_rasters();
    shape(1, static_cast<std::int16_t>(c.cells.size()));
    v_.max_elevation = c.max_before;
    v_.min_elevation = c.min_before;
    records(d_record(c.cells));
    v_.get_data(0);
    EXPECT_EQ(row(0), c.cells); // every cell stored, valid or not
    EXPECT_EQ(v_.max_elevation, c.max);
    EXPECT_EQ(v_.min_elevation, c.min);
  }
}

TEST_F(CellReader, ExtremesRunOverTheWholeFile) {
  shape(3, 2);
  records(d_record({100, 400}) + d_record({250, 50}) + d_record({-1000, 300}));
  read_all();
  EXPECT_EQ(v_.max_elevation, 400);
  EXPECT_EQ(v_.min_elevation, 50);
}

TEST_F(CellReader, DdrLengthPlacesTheFirstRecord) {
  shape(1, 4);
  const Cells cells = {1, -2, 3, -4};
  // The DDR's other bytes spell a record that must not be read.
  const std::string ddr = "00123" + std::string(118, 'D');
  const std::string path = dir_.write("ddr.ddf", ddr + d_record(cells));
  v_.skip_cel0_ddr(path.c_str());
  EXPECT_EQ(v_.ddr_bytes, 123);
  EXPECT_EQ(consumed(), 123);
  v_.get_data(0);
  EXPECT_EQ(row(0), cells);
}

TEST_F(CellReader, TheThreeLayoutsReadToTheSameRaster) {
  using sdts_writer::Layout;
  for (std::size_t nrows : {1u, 2u, 7u}) {
    std::vector<Cells> rows;
    for (std::size_t r = 0; r < nrows; ++r) {
      // 1520 to 1819, a no-data cell in each row, 1826 once.
      Cells c;
      for (int k = 0; k < 343; ++k)
        c.push_back(static_cast<std::int16_t>(
            1520 + (k * 37 + static_cast<int>(r) * 11) % 300));
      c[100 + r] = -32766;
      if (r == nrows - 1)
        c[5] = 1826;
      rows.push_back(c);
    }
    // The 10 m layout of the same elevations: four-digit field lengths.
    for (int digits :
         {sdts_writer::length_digits_30m, sdts_writer::length_digits_10m})
      for (Layout layout :
           {Layout::AllD, Layout::RThenBare, Layout::DThenRThenBare}) {
        SCOPED_TRACE("rows " + std::to_string(nrows) + ", layout " +
                     std::to_string(static_cast<int>(layout)) +
                     ", length digits " + std::to_string(digits));
        FedConsole console;
        valdoren v(console, valdoren::Start::Nothing);
        v.nrows = static_cast<std::int16_t>(nrows);
        v.ncols = 343;
        v.setup_array(v.nrows, v.ncols);
        const std::string module =
            sdts_writer::cel0_module(rows, layout, digits);
        const std::string path = dir_.write("l.ddf", module);
        v.skip_cel0_ddr(path.c_str());
        for (std::int16_t r = 0; r < v.nrows; ++r)
          v.get_data(r);
        for (std::size_t r = 0; r < nrows; ++r)
          EXPECT_EQ(Cells(v.raw_array[r], v.raw_array[r] + 343), rows[r])
              << "row " << r;
        EXPECT_EQ(v.max_elevation, 1826);
        EXPECT_EQ(v.min_elevation, 1520);
        EXPECT_TRUE(v.infile1.good());
        EXPECT_EQ(static_cast<long>(v.infile1.rdbuf()->pubseekoff(
                      0, std::ios::cur, std::ios::in)),
                  static_cast<long>(module.size()));
      }
  }
}

TEST_F(CellReader, RowsWiderThan499CellsReadInEveryArrangement) {
  // A 10 m row (four-digit field lengths), a row that needs five digits, and
  // the widest row a record of 32767 bytes holds with the writer's fields.
  using sdts_writer::Layout;
  for (int ncols : {1087, 6000, 16338}) {
    std::vector<Cells> rows(3);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < ncols; ++k)
        rows[static_cast<std::size_t>(r)].push_back(
            static_cast<std::int16_t>(-500 + (k * 7 + r) % 3001));
    const int digits = 2 * ncols + 1 <= 9999 ? 4 : 5;
    for (Layout layout :
         {Layout::AllD, Layout::RThenBare, Layout::DThenRThenBare}) {
      SCOPED_TRACE(std::to_string(ncols) + " columns, layout " +
                   std::to_string(static_cast<int>(layout)));
      FedConsole console;
      valdoren v(console, valdoren::Start::Nothing);
      v.nrows = 3;
      v.ncols = static_cast<std::int16_t>(ncols);
      v.setup_array(v.nrows, v.ncols);
      const std::string module = sdts_writer::cel0_module(rows, layout, digits);
      const std::string path = dir_.write("wide.ddf", module);
      v.skip_cel0_ddr(path.c_str());
      for (std::int16_t r = 0; r < v.nrows; ++r)
        v.get_data(r);
      for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(Cells(v.raw_array[r], v.raw_array[r] + ncols), rows[r])
            << "row " << r;
      EXPECT_EQ(v.min_elevation, -500);
      std::int16_t highest = 0;
      for (const Cells &row : rows)
        highest = std::max(highest, *std::max_element(row.begin(), row.end()));
      EXPECT_EQ(v.max_elevation, highest);
      EXPECT_TRUE(v.infile1.good());
      EXPECT_EQ(static_cast<long>(v.infile1.rdbuf()->pubseekoff(
                    0, std::ios::cur, std::ios::in)),
                static_cast<long>(module.size()));
    }
  }
}

TEST_F(CellReader, ExcessCellsAreDroppedAndShortRowsFilled) {
  using sdts_writer::Layout;
  struct Case {
    const char *what;
    std::int16_t ncols;
    std::vector<Cells> file;
    std::vector<Cells> raster;
    std::int16_t max, min;
  } cases[] = {
      // The dropped cells hold the file's extremes: they must not count.
      {"excess",
       3,
       {{10, 20, 30, 8000, -500}, {11, 21, 31, 8001, -501}},
       {{10, 20, 30}, {11, 21, 31}},
       31,
       10},
      {"short",
       4,
       {{10, 20}, {11, 21}},
       {{10, 20, no_data, no_data}, {11, 21, no_data, no_data}},
       21,
       10},
      {"no columns", 0, {{7, 8}, {9, 10}}, {{}, {}}, 0, 9000},
  };
  for (const Case &c : cases) {
    for (Layout layout :
         {Layout::AllD, Layout::RThenBare, Layout::DThenRThenBare}) {
      SCOPED_TRACE(std::string(c.what) + ", layout " +
                   std::to_string(static_cast<int>(layout)));
      FedConsole console;
      valdoren v(console, valdoren::Start::Nothing);
      v.nrows = static_cast<std::int16_t>(c.file.size());
      v.ncols = c.ncols;
      v.setup_array(v.nrows, v.ncols);
      const std::string module = sdts_writer::cel0_module(c.file, layout);
      const std::string path = dir_.write("x.ddf", module);
      v.skip_cel0_ddr(path.c_str());
      for (std::int16_t r = 0; r < v.nrows; ++r)
        v.get_data(r);
      for (std::size_t r = 0; r < c.raster.size(); ++r)
        EXPECT_EQ(Cells(v.raw_array[r], v.raw_array[r] + c.ncols), c.raster[r])
            << "row " << r;
      EXPECT_EQ(v.max_elevation, c.max);
      EXPECT_EQ(v.min_elevation, c.min);
      // Still in step: the whole module and nothing beyond it was read.
      EXPECT_TRUE(v.infile1.good());
      EXPECT_EQ(static_cast<long>(v.infile1.rdbuf()->pubseekoff(
                    0, std::ios::cur, std::ios::in)),
                static_cast<long>(module.size()));
    }
  }
}

TEST_F(CellReader, ModulesItCannotReadStopTheRun) {
  const std::string ddr = sdts_writer::cel0_ddr();
  const std::string d = d_record({1, 2});
  const std::string r = r_record({1, 2});
  const std::string bare =
      bare_record("0000002" + std::string(1, ft), 9, {3, 4});
  std::string long_length = d, long_base = d;
  long_length.replace(0, 5, "40000");
  long_base.replace(12, 5, "32768");
  std::string r_long_base = r;
  r_long_base.replace(12, 5, "99999");
  const std::string long_field =
      leader_record('D', 61, "40000", "029", 29, big_endian({1, 2}), "5304");
  const std::string far_field =
      leader_record('D', 61, "005", "40000", 29, big_endian({1, 2}), "3504");
  std::string cut_10m = sdts_writer::cel0_module(
      {ramp(1087), ramp(1087, 3)}, sdts_writer::Layout::RThenBare,
      sdts_writer::length_digits_10m);
  cut_10m.resize(cut_10m.size() - 700);
  const std::string after_ddr = d + d;
  struct Case {
    const char *what;
    std::string module;
    std::int16_t nrows;
    std::string message;
  } cases[] = {
      {"DDR length", "40000" + ddr.substr(5), 1,
       "DDR length 40000 is larger than this reader takes (32767)"},
      {"ends in the DDR length", "001", 1,
       "CEL0 module ends inside its data descriptive record"},
      {"ends in the DDR", ddr.substr(0, 100), 1,
       "CEL0 module ends inside its data descriptive record"},
      {"record length", ddr + long_length, 1,
       "record length of data record 1 40000 is larger than this reader takes "
       "(32767)"},
      {"base address", ddr + d + long_base, 2,
       "base address of data record 2 32768 is larger than this reader takes "
       "(32767)"},
      {"base address of R", ddr + r_long_base, 1,
       "base address of data record 1 99999 is larger than this reader takes "
       "(32767)"},
      {"field length", ddr + long_field, 1,
       "field length of data record 1 40000 is larger than this reader takes "
       "(32767)"},
      {"field position", ddr + far_field, 1,
       "field position of data record 1 40000 is larger than this reader "
       "takes (32767)"},
      {"a 10 m record cut", cut_10m, 2,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
      {"32-bit cells", sdts_writer::cel0_ddr("(B(32))") + after_ddr, 2,
       "cell values are (B(32)), not 16-bit integers (B(16))"},
      {"real cells", sdts_writer::cel0_ddr("(R)") + after_ddr, 2,
       "cell values are (R), not 16-bit integers (B(16))"},
      {"16-bit and 32-bit cells",
       sdts_writer::cel0_ddr("(B(16),B(32))") + after_ddr, 2,
       "cell values are (B(16),B(32)), not 16-bit integers (B(16))"},
      {"no leader first", ddr + bare, 1,
       "data record 1 has no leader and follows no 'D' or 'R' record"},
      {"no terminator in a bare record",
       ddr + r + "0000002" + std::string(100000, 'x'), 2,
       "data record 2 has no field terminator before its cells"},
      {"terminator one past the bytes the skip takes",
       ddr + r + bare_record("0000002" + std::string(1, ft), 8 + 99999, {3, 4}),
       2, "data record 2 has no field terminator before its cells"},
      {"too few records", ddr + d + d, 3,
       "CEL0 module ends in data record 3 of 3 (one record per raster row)"},
      {"no records", ddr, 1,
       "CEL0 module ends in data record 1 of 1 (one record per raster row)"},
      {"ends in the cells", ddr + d.substr(0, d.size() - 2), 1,
       "CEL0 module ends in data record 1 of 1 (one record per raster row)"},
      {"ends before the closing byte", ddr + d.substr(0, d.size() - 1), 1,
       "CEL0 module ends in data record 1 of 1 (one record per raster row)"},
      {"ends in the directory", ddr + d.substr(0, 40), 1,
       "CEL0 module ends in data record 1 of 1 (one record per raster row)"},
      {"ends in a bare record's scan", ddr + r + "0000002xxxx", 2,
       "CEL0 module ends in data record 2 of 2 (one record per raster row)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FedConsole console;
    valdoren v(console, valdoren::Start::Nothing);
    v.nrows = c.nrows;
    v.ncols = 2;
    v.setup_array(v.nrows, v.ncols);
    const std::string path = dir_.write("bad.ddf", c.module);
    try {
      v.skip_cel0_ddr(path.c_str());
      for (std::int16_t row = 0; row < v.nrows; ++row)
        v.get_data(row);
      ADD_FAILURE() << "no stop";
    } catch (const Stop &stop) {
      EXPECT_EQ(std::string(stop.what()), path + ": " + c.message);
    }
  }
}

TEST_F(CellReader, RecordLengthOfABareRecordIsNotItsOwn) {
  // Without a leader the first five bytes mean nothing: no refusal.
  shape(2, 2);
  records(r_record({1, 2}) +
          bare_record("99999 x" + std::string(1, ft), 8, {3, 4}));
  read_all();
  EXPECT_EQ(row(1), (Cells{3, 4}));
}

// A record that ends among its cells still leaves a whole row: the bytes
// that never came read as 0xFF, as from any failed stream, so the cell cut
// in two keeps its high byte and the cells after it are 0xFFFF (-1), which
// counts as valid for the extremes. The run stops at the record's end.
TEST_F(CellReader, ARecordCutAmongItsCellsLeavesAWholeRow) {
  struct Case {
    const char *what;
    std::size_t cut_from_end; // bytes of the record that never come
    Cells row;
    std::int16_t max, min;
    valdoren::BYTE high, low;
  } cases[] = {
      // The record ends: 4 cells of 2 bytes, then its terminator.
      {"only the terminator lost",
       1,
       {0x1234, 0x0506, 0x0708, 0x090A},
       0x1234,
       0x0506,
       0x09,
       0x0A},
      {"the last low byte lost",
       2,
       {0x1234, 0x0506, 0x0708, 0x09FF},
       0x1234,
       0x0506,
       0x09,
       0xFF},
      {"the last cell lost",
       3,
       {0x1234, 0x0506, 0x0708, -1},
       0x1234,
       -1,
       0xFF,
       0xFF},
      {"two cells and a half lost",
       6,
       {0x1234, 0x05FF, -1, -1},
       0x1234,
       -1,
       0xFF,
       0xFF},
      {"every cell lost", 9, {-1, -1, -1, -1}, 0, -1, 0xFF, 0xFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    v_.infile1.close();
    v_.release_rasters();
    v_.min_elevation = 9000;
    v_.max_elevation = 0;
    shape(1, 4);
    const std::string record = d_record({0x1234, 0x0506, 0x0708, 0x090A});
    records(record.substr(0, record.size() - c.cut_from_end));
    EXPECT_THROW(v_.get_data(0), Stop);
    EXPECT_EQ(row(0), c.row);
    EXPECT_EQ(v_.max_elevation, c.max);
    EXPECT_EQ(v_.min_elevation, c.min);
    EXPECT_EQ(v_.highByte, c.high);
    EXPECT_EQ(v_.lowByte, c.low);
  }
}

TEST_F(CellReader, RecordsAcrossTheBuffersRefillsReadAsAnyOther) {
  // 300 rows of 343 cells: about 210 KB, so several records straddle the
  // end of the stream's buffer and are read in two parts. Every 16-bit
  // pattern of high and low byte turns up, negative cells too.
  using sdts_writer::Layout;
  constexpr int nrows = 300, ncols = 343;
  std::vector<Cells> rows;
  for (int r = 0; r < nrows; ++r) {
    Cells c;
    for (int k = 0; k < ncols; ++k)
      c.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>((r * ncols + k) * 40503u)));
    rows.push_back(c);
  }
  for (Layout layout : {Layout::AllD, Layout::RThenBare}) {
    SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)));
    FedConsole console;
    valdoren v(console, valdoren::Start::Nothing);
    v.nrows = nrows;
    v.ncols = ncols;
    v.setup_array(v.nrows, v.ncols);
    const std::string module = sdts_writer::cel0_module(rows, layout);
    ASSERT_GT(module.size(), 3u * 65536);
    const std::string path = dir_.write("w.ddf", module);
    v.skip_cel0_ddr(path.c_str());
    for (std::int16_t r = 0; r < v.nrows; ++r) {
      v.get_data(r);
      ASSERT_EQ(Cells(v.raw_array[r], v.raw_array[r] + ncols), rows[r])
          << "row " << r;
      const std::uint16_t last = static_cast<std::uint16_t>(rows[r].back());
      ASSERT_EQ(v.elevation_value, rows[r].back()) << "row " << r;
      ASSERT_EQ(v.highByte, last >> 8) << "row " << r;
      ASSERT_EQ(v.lowByte, last & 0xFF) << "row " << r;
    }
    EXPECT_TRUE(v.infile1.good());
    EXPECT_EQ(static_cast<long>(v.infile1.rdbuf()->pubseekoff(0, std::ios::cur,
                                                              std::ios::in)),
              static_cast<long>(module.size()));
  }
}

// The DDR's word on the cells: only controls that plainly declare another
// format stop the run; a DDR that cannot be read so far stops nothing.
TEST(CellFormat, OnlyAPlainlyOtherFormatIsForeign) {
  using sdts_writer::cel0_ddr;
  // Each way of not getting as far as the controls, on a DDR whose cells
  // would be 32-bit.
  const std::string usual = cel0_ddr();
  const std::string wide = cel0_ddr("(B(32))");
  std::string broken_directory = wide, no_cvls = wide, cut = wide;
  broken_directory[30] = 'x'; // a digit of the first entry's length
  no_cvls.replace(no_cvls.find("CVLS"), 4, "CVLX");
  cut.resize(cut.size() - 12);
  struct Case {
    std::string ddr, foreign;
  } cases[] = {
      {usual, ""},
      {cel0_ddr("(B(32))"), "(B(32))"},
      {cel0_ddr("(B(8))"), "(B(8))"},
      {cel0_ddr("(R)"), "(R)"},
      {cel0_ddr("(R(8))"), "(R(8))"},
      {cel0_ddr("(I(6))"), "(I(6))"},
      {cel0_ddr("(2B(16),R)"), "(2B(16),R)"},
      {cel0_ddr("(2(B(16),B(32)))"), "(2(B(16),B(32)))"},
      // 16-bit cells however the controls put them.
      {cel0_ddr("(2B(16))"), ""},
      {cel0_ddr("(B(16),B(16))"), ""},
      {cel0_ddr("(3(B(16)))"), ""},
      {cel0_ddr("(B(016))"), ""},
      // Nothing plain to go by.
      {cel0_ddr("B(32)"), ""},
      {cel0_ddr("(B(32)"), ""},
      {cel0_ddr("(B(32))x"), ""},
      {cel0_ddr("(b(32))"), ""},
      {cel0_ddr("()"), ""},
      {cel0_ddr("(((((((((B(32))))))))))"), ""},
      {cel0_ddr(""), ""},
      {broken_directory, ""},
      {no_cvls, ""},
      {cut, ""},
      {wide.substr(0, 23), ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ddr);
    EXPECT_EQ(foreign_cell_format(c.ddr), c.foreign);
  }
}
