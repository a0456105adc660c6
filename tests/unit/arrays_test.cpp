#include "console/console.h"
#include "fed_console.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sanitizers.h"
#ifdef VALDOREN_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Only a sanitizer build can see a row that was never given back; a plain
// build checks the shape alone.
void expect_no_leaks() {
#ifdef VALDOREN_ASAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

struct Shape {
  std::int16_t rows, cols;
};

const Shape shapes[] = {{0, 5}, {1, 3}, {3, 0}, {0, 0}, {471, 343}};

// Writes every cell of every row, the spare last row included, and reads
// them back: a row shorter than its count trips the sanitizer.
template <typename Cell>
void fill_and_check(Cell **raster, const Shape &s, int seed) {
  for (int r = 0; r <= s.rows; ++r)
    for (int c = 0; c < s.cols; ++c)
      raster[r][c] = static_cast<Cell>(seed + r * 31 + c);
  for (int r = 0; r <= s.rows; ++r)
    for (int c = 0; c < s.cols; ++c)
      ASSERT_EQ(raster[r][c], static_cast<Cell>(seed + r * 31 + c))
          << "row " << r << ", column " << c;
}

} // namespace

TEST(Rasters, SetupGivesEachRasterRowsPlusOneRowsOfColumns) {
  for (const Shape &s : shapes) {
    SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols));
    {
      FedConsole console;
      valdoren v(console, valdoren::Start::Nothing);
      v.nrows = s.rows;
      v.ncols = s.cols;
      v.setup_array(s.rows, s.cols);
      ASSERT_NE(v.raw_array, nullptr);
      ASSERT_NE(v.processed_array, nullptr);
      ASSERT_NE(v.mirror_array, nullptr);
      for (int r = 0; r <= s.rows; ++r) {
        ASSERT_NE(v.raw_array[r], nullptr) << "row " << r;
        ASSERT_NE(v.processed_array[r], nullptr) << "row " << r;
        ASSERT_NE(v.mirror_array[r], nullptr) << "row " << r;
      }
      // Every row has cells of its own.
      if (s.rows > 0 && s.cols > 0) {
        EXPECT_NE(v.raw_array[0], v.raw_array[1]);
      }
      fill_and_check(v.raw_array, s, -500);
      fill_and_check(v.processed_array, s, 1);
      fill_and_check(v.mirror_array, s, 2);
      // The destructor gives every row and table back.
    }
    expect_no_leaks();
  }
}

TEST(Rasters, AllocateFillsEntriesZeroToRowsAndNoMore) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  for (const Shape &s : shapes) {
    SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols));
    // One entry more than needed, holding a marker that is no heap block:
    // a row made past the count overwrites it, one released past it is a
    // bad free. The release frees the table too, so it is a heap block.
    int marker = 0;
    auto *raw_mark = reinterpret_cast<std::int16_t *>(&marker);
    auto *byte_mark = reinterpret_cast<valdoren::BYTE *>(&marker);
    const std::size_t entries = static_cast<std::size_t>(s.rows) + 2;
    auto **raw = new std::int16_t *[entries];
    auto **bytes = new valdoren::BYTE *[entries];
    std::fill(raw, raw + entries, raw_mark);
    std::fill(bytes, bytes + entries, byte_mark);
    v.allocate(raw, s.rows, s.cols);
    v.allocate2(bytes, s.rows, s.cols);
    for (int r = 0; r <= s.rows; ++r) {
      EXPECT_NE(raw[r], raw_mark);
      EXPECT_NE(bytes[r], byte_mark);
    }
    EXPECT_EQ(raw[s.rows + 1], raw_mark);
    EXPECT_EQ(bytes[s.rows + 1], byte_mark);
    fill_and_check(raw, s, 7);
    fill_and_check(bytes, s, 8);
    // Released with the count they were made with: all rows, then the table.
    v.de_allocate(raw, s.rows);
    v.de_allocate2(bytes, s.rows);
    expect_no_leaks();
  }
}

TEST(Rasters, ReleaseRastersLeavesNothingToReleaseTwice) {
  FedConsole console;
  {
    valdoren v(console, valdoren::Start::Nothing);
    v.nrows = 4;
    v.ncols = 6;
    v.setup_array(4, 6);
    v.release_rasters();
    EXPECT_EQ(v.raw_array, nullptr);
    EXPECT_EQ(v.processed_array, nullptr);
    EXPECT_EQ(v.mirror_array, nullptr);
    // The destructor runs over null tables: no double release.
  }
  expect_no_leaks();
}
