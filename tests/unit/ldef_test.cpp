/*
 * Feeds small made-up LDEF files to the reader and checks the row and column counts it stores,
 * what it prints and how it stops. Each case goes through read(), which writes the bytes to a
 * scratch file, opens it on the converter's own stream and runs get_rows_cols2(). Accepted counts
 * leave that stream closed, so cases can follow one another on one converter. A refused file
 * raises Stop, after which the test itself resets the stream.
 */
#include "console/console.h"
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "sdts_writer.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ut(1, '\x1F');

// Runs the LDEF reader over a file holding `bytes`.
class LdefReader : public ::testing::Test {
protected:
  // The stream must be closed on entry, since opening one that is already open fails. A Stop from
  // the reader passes through to the caller.
  void read(const std::string &bytes) {
    v_.infile1.open(dir_.write("l.ddf", bytes),
                    std::ios::in | std::ios::binary);
    ASSERT_TRUE(v_.infile1.is_open());
    v_.get_rows_cols2();
  }

  ScratchDir dir_;
  FedConsole console_;
  valdoren v_{console_, valdoren::Start::Nothing};
};

// 267 bytes of one kind or another before the counts.
std::string filler(char c) { return std::string(267, c); }

// The values run 0 to 255 and then 0 to 10, so terminators and digits both occur ahead of the
// counts.
std::string every_byte() {
  std::string s;
  for (int i = 0; i < 267; ++i)
    s += static_cast<char>(i % 256);
  return s;
}

} // namespace

TEST_F(LdefReader, CountsStandAtByte267WhateverSurroundsThem) {
  struct Case {
    const char *what;
    std::string before, after;
  } cases[] = {
      {"zeros", filler('\0'), ""},
      {"unit terminators", filler('\x1F'), ut + ut},
      {"digits", filler('9'), "99" + ut + "77" + ut},
      {"every byte", every_byte(), every_byte()},
      {"blanks", filler(' '), std::string(5000, '5')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new console for each case lets the output be compared whole, without the lines of the case
    // before.
    console_ = FedConsole();
    read(c.before + "12" + ut + "34" + ut + c.after);
    EXPECT_EQ(v_.nrows, 12);
    EXPECT_EQ(v_.ncols, 34);
    EXPECT_EQ(console_.output(), "\nnrows is:  12\nncols is:  34\n");
    EXPECT_FALSE(v_.infile1.is_open());
  }
}

// Conversion ends at the first character that is no digit, so "1x" gives 1 and "3 4" gives 3.
TEST_F(LdefReader, ValuesAsTheDecimalRuleMakesThem) {
  struct Case {
    std::string at267;
    std::int16_t rows, cols;
  } cases[] = {
      {ut + "34" + ut, 0, 34}, // a terminator right at 267: no rows
      {ut + ut, 0, 0},
      {"00000" + ut + "1" + ut, 0, 1},
      {"+12" + ut + " 34" + ut, 12, 34},
      {"1x" + ut + "3 4" + ut, 1, 3},
      {"32767" + ut + "16365" + ut, 32767, 16365},
      {"-0" + ut + "5" + ut, 0, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at267);
    read(filler('0') + c.at267);
    EXPECT_EQ(v_.nrows, c.rows);
    EXPECT_EQ(v_.ncols, c.cols);
    EXPECT_FALSE(v_.infile1.is_open());
  }
}

TEST_F(LdefReader, ReadsTheWritersModule) {
  struct Case {
    int rows, cols;
  } cases[] = {{471, 343}, {1, 1}, {0, 7}, {32767, 499}};
  for (const Case &c : cases) {
    // Zero rows are accepted here, as in the case with 0 rows and 7 columns.
    read(sdts_writer::ldef_module(c.rows, c.cols));
    EXPECT_EQ(v_.nrows, c.rows);
    EXPECT_EQ(v_.ncols, c.cols);
  }
}

TEST_F(LdefReader, TheStreamOpensAgainAfterwards) {
  read(filler(' ') + "3" + ut + "4" + ut);
  // No clear() is needed after a good read: the reader has closed the stream, and a successful
  // open resets its state.
  v_.infile1.open(dir_.write("c.ddf", "X"), std::ios::in | std::ios::binary);
  ASSERT_TRUE(v_.infile1.is_open());
  EXPECT_EQ(v_.ReadOneByte(v_.infile1), 'X');
}

TEST_F(LdefReader, RefusesCountsItCannotTake) {
  struct Case {
    std::string bytes;
    const char *message;
    // True where the row count was accepted and printed before the column count was refused.
    bool rows_shown;
  } cases[] = {
      {std::string(100, ' '), "LDEF module ends before its row count", false},
      {filler(' '), "LDEF module ends before its row count", false},
      {filler(' ') + "12", "LDEF module ends before its row count", false},
      {filler(' ') + "12" + ut, "LDEF module ends before its column count",
       true},
      {filler(' ') + "12" + ut + "34",
       "LDEF module ends before its column count", true},
      {filler(' ') + "123456" + ut + "1" + ut,
       "LDEF row count is longer than five characters", false},
      {filler(' ') + "      " + ut + "1" + ut,
       "LDEF row count is longer than five characters", false},
      {filler(' ') + "1" + ut + "1234567890" + ut,
       "LDEF column count is longer than five characters", true},
      {filler(' ') + "-5" + ut + "3" + ut, "LDEF row count -5 is negative",
       false},
      {filler(' ') + "5" + ut + "-1" + ut, "LDEF column count -1 is negative",
       true},
      {filler(' ') + "32768" + ut + "3" + ut,
       "LDEF row count 32768 is larger than 32767", false},
      {filler(' ') + "3" + ut + "99999" + ut,
       "LDEF column count 99999 is larger than 32767", true},
      {filler(' ') + "3" + ut + "16366" + ut,
       "LDEF column count 16366 is wider than a cell module's record holds "
       "(16365 cells)",
       true},
      {filler(' ') + "3" + ut + "32767" + ut,
       "LDEF column count 32767 is wider than a cell module's record holds "
       "(16365 cells)",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    console_ = FedConsole();
    try {
      read(c.bytes);
      ADD_FAILURE() << "no stop";
    } catch (const Stop &stop) {
      EXPECT_NE(std::string(stop.what()).find(c.message), std::string::npos)
          << stop.what();
    }
    EXPECT_EQ(console_.output().find("ncols is:"), std::string::npos);
    EXPECT_EQ(console_.output().find("nrows is:") != std::string::npos,
              c.rows_shown);
    // A Stop can leave the stream open or failed. Without both calls the next case's open could
    // fail.
    v_.infile1.close();
    v_.infile1.clear();
  }
}
