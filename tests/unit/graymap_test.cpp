// The elevation-to-gray map (printed lines and levels) and the row order the
// image needs.
#include "console/console.h"
#include "fed_console.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

struct MapCase {
  const char *name;
  std::int16_t max, min;
  const char *printed; // everything get_slope writes
  std::vector<std::pair<std::int16_t, int>> cells; // elevation -> level
};

// Expected lines and levels worked out by hand with the x87 rules: q in
// 64-bit precision, slope and intercept rounded to single, v truncated.
const MapCase map_cases[] = {
    {"1000/100",
     1000,
     100,
     "elevrange is:  900\n\nColormap slope value: 0.28222\n"
     "Colormap intercept value: -28.22222\n\n",
     // 550 gives 126.99999..., 1000 gives 253.99998...: both truncate down.
     // An intercept made from the rounded slope would print -28.22221 and
     // send 550 to 127.
     {{100, 0}, {101, 0}, {550, 126}, {999, 253}, {1000, 253}}},
    {"254/0",
     254,
     0,
     "elevrange is:  254\n\nColormap slope value: 1.00000\n"
     "Colormap intercept value: 0.00000\n\n",
     {{0, 0}, {1, 1}, {10, 10}, {13, 13}, {127, 127}, {253, 253}, {254, 254}}},
    {"412/-12",
     412,
     -12,
     "elevrange is:  424\n\nColormap slope value: 0.59906\n"
     "Colormap intercept value: 7.18868\n\n",
     {{-12, 0}, {0, 7}, {200, 126}, {412, 253}}},
    {"real transfer 1826/1520",
     1826,
     1520,
     "elevrange is:  306\n\nColormap slope value: 0.83007\n"
     "Colormap intercept value: -1261.69934\n\n",
     {{1520, 0}, {1521, 0}, {1673, 127}, {1825, 253}, {1826, 254}}},
    // No cell counted: the starting extremes 0 and 9000 stay.
    {"no valid cell",
     0,
     9000,
     "elevrange is:  -9000\n\nColormap slope value: -0.02822\n"
     "Colormap intercept value: 254.00000\n\n",
     {{-32767, 255}, {-32766, 255}, {-1001, 255}, {-1000, 255}}},
    // A flat DEM: no division by zero, every valid cell mid gray.
    {"range 0",
     500,
     500,
     "elevrange is:  0\n\nColormap slope value: 0.00000\n"
     "Colormap intercept value: 127.00000\n\n",
     {{500, 127}, {-1000, 255}, {-32766, 255}}},
    // -1000 is left out of the extremes, so it is no-data too rather than
    // the 202 that mapping it (about -310) and keeping 8 bits would give.
    {"no-data cells",
     1000,
     100,
     "elevrange is:  900\n\nColormap slope value: 0.28222\n"
     "Colormap intercept value: -28.22222\n\n",
     {{-1000, 255}, {-1001, 255}, {-32766, 255}, {-32767, 255}, {-32768, 255}}},
    // Spans past 32767 print the wrapped 16-bit range but map with the
    // true one.
    {"span 32800",
     32000,
     -800,
     "elevrange is:  -32736\n\nColormap slope value: 0.00774\n"
     "Colormap intercept value: 6.19512\n\n",
     {{-800, 0}, {-799, 0}, {0, 6}, {31999, 253}, {32000, 254}}},
    {"span 33766",
     32767,
     -999,
     "elevrange is:  -31770\n\nColormap slope value: 0.00752\n"
     "Colormap intercept value: 7.51484\n\n",
     {{-999, 0}, {-998, 0}, {0, 7}, {32766, 253}, {32767, 254}}},
};

// A converter with a one-row raster holding the given elevations.
struct OneRow {
  FedConsole console;
  valdoren v{console, valdoren::Start::Nothing};
  explicit OneRow(const std::vector<std::int16_t> &cells) {
    v.nrows = 1;
    v.ncols = static_cast<std::int16_t>(cells.size());
    v.setup_array(v.nrows, v.ncols);
    for (std::size_t j = 0; j < cells.size(); ++j)
      v.raw_array[0][j] = cells[j];
  }
  // Maps the row as a run does: the extremes are those the cell reader
  // left, between which every valid cell lies.
  void map(std::int16_t max, std::int16_t min) {
    for (std::int16_t j = 0; j < v.ncols; ++j) {
      const std::int16_t e = v.raw_array[0][j];
      if (e > -1000 && (e < min || e > max))
        ADD_FAILURE() << "cell " << e << " lies outside the extremes " << min
                      << " and " << max << ": no run has that state";
    }
    v.max_elevation = max;
    v.min_elevation = min;
    v.get_slope(v.max_elevation, v.min_elevation);
    v.process_array(v.colormap_slope, v.colormap_intercept);
  }
};

} // namespace

TEST(GrayMap, PrintedLinesAndLevels) {
  for (const MapCase &c : map_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int16_t> cells;
    for (const auto &cell : c.cells)
      cells.push_back(cell.first);
    OneRow row(cells);
    row.map(c.max, c.min);
    EXPECT_EQ(row.console.output(), c.printed);
    for (std::size_t j = 0; j < c.cells.size(); ++j)
      EXPECT_EQ(int{row.v.processed_array[0][j]}, c.cells[j].second)
          << "elevation " << c.cells[j].first;
  }
}

// Every elevation between the extremes gets a level in 0..254 that never
// goes down as the elevation goes up, and the ends reach 0 and 253 or 254.
TEST(GrayMap, MonotoneFromLowestToHighest) {
  const std::pair<std::int16_t, std::int16_t> extremes[] = {
      {1000, 100},   {412, -12},     {1826, 1520}, {32000, -800},
      {32767, -999}, {32767, 32766}, {-1, -999}};
  for (const auto &x : extremes) {
    SCOPED_TRACE(std::to_string(x.first) + "/" + std::to_string(x.second));
    // A row holds at most 32767 cells: wide spans are sampled.
    const int span = x.first - x.second;
    const int step = span / 20000 + 1;
    std::vector<std::int16_t> cells;
    for (int e = x.second; e < x.first; e += step)
      cells.push_back(static_cast<std::int16_t>(e));
    cells.push_back(x.first);
    OneRow row(cells);
    row.map(x.first, x.second);
    const valdoren::BYTE *gray = row.v.processed_array[0];
    EXPECT_EQ(gray[0], 0);
    EXPECT_GE(gray[cells.size() - 1], 253);
    for (std::size_t j = 0; j < cells.size(); ++j) {
      ASSERT_LE(gray[j], 254) << "elevation " << cells[j];
      if (j > 0) {
        ASSERT_GE(gray[j], gray[j - 1]) << "elevation " << cells[j];
      }
    }
  }
}

// With the identity map 254/0 a cell's level is its elevation, so the
// reordering can be followed cell by cell; rows of 16 columns and more are
// mapped sixteen cells at a time and the rest one by one.
TEST(GrayMap, RowsReversedCellsKeptInOrder) {
  struct Shape {
    std::int16_t rows, cols;
  } shapes[] = {{3, 2}, {1, 4},  {4, 1},  {2, 3},
                {1, 1}, {2, 16}, {3, 35}, {1, 47}};
  for (const Shape &s : shapes) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
    FedConsole console;
    valdoren v(console, valdoren::Start::Nothing);
    v.nrows = s.rows;
    v.ncols = s.cols;
    v.setup_array(s.rows, s.cols);
    auto level = [&](int r, int c) { return 1 + r * s.cols + c; };
    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c)
        v.raw_array[r][c] = static_cast<std::int16_t>(level(r, c));
    // The spare row at index nrows belongs to nobody.
    for (int c = 0; c < s.cols; ++c) {
      v.raw_array[s.rows][c] = 77;
      v.processed_array[s.rows][c] = 88;
      v.mirror_array[s.rows][c] = 99;
    }
    v.max_elevation = 254;
    v.min_elevation = 0;
    v.get_slope(v.max_elevation, v.min_elevation);
    v.process_array(v.colormap_slope, v.colormap_intercept);

    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c) {
        EXPECT_EQ(int{v.processed_array[r][c]}, level(s.rows - 1 - r, c))
            << "row " << r << " column " << c;
        EXPECT_EQ(v.mirror_array[r][c], v.processed_array[r][c])
            << "row " << r << " column " << c;
        EXPECT_EQ(v.raw_array[r][c], level(r, c)) << "raw changed";
      }
    for (int c = 0; c < s.cols; ++c) {
      EXPECT_EQ(v.raw_array[s.rows][c], 77);
      EXPECT_EQ(v.processed_array[s.rows][c], 88);
      EXPECT_EQ(v.mirror_array[s.rows][c], 99);
    }
    EXPECT_EQ(v.counter, -1);
    EXPECT_EQ(v.row_counter, -1);
    EXPECT_EQ(v.col_counter, -1);
  }
}

// Levels that repeat and no-data cells move with their rows like any other.
TEST(GrayMap, NoDataFollowsItsCell) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  v.nrows = 3;
  v.ncols = 2;
  v.setup_array(3, 2);
  const std::int16_t raw[3][2] = {{-32766, 100}, {550, 550}, {1000, -1000}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      v.raw_array[r][c] = raw[r][c];
  v.max_elevation = 1000;
  v.min_elevation = 100;
  v.get_slope(v.max_elevation, v.min_elevation);
  v.process_array(v.colormap_slope, v.colormap_intercept);
  const int expected[3][2] = {{253, 255}, {126, 126}, {255, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(int{v.processed_array[r][c]}, expected[r][c])
          << "row " << r << " column " << c;
}

// Every cell a run can hold, mapped with the extremes a run would leave for
// it: each valid elevation between the extremes and every no-data one. Each
// cell must get the level of the formula itself: e*slope + intercept in
// double-extended, truncated, kept in 0..254, and 255 at or below -1000.
TEST(GrayMap, EveryElevationGetsTheLevelOfTheFormula) {
  if (std::numeric_limits<long double>::digits != 64)
    GTEST_SKIP() << "long double here is not double-extended: no formula to "
                    "compare with";
  const std::pair<std::int16_t, std::int16_t> extremes[] = {
      {1826, 1520}, {1000, 100}, {412, -12}, {32767, -999},
      {500, 500},   {-1, -999},  {0, 9000}, // no valid cell
  };
  for (const auto &x : extremes) {
    const std::int16_t max = x.first, min = x.second;
    SCOPED_TRACE(std::to_string(max) + "/" + std::to_string(min));
    std::vector<std::int16_t> cells;
    for (std::int32_t e = -32768; e <= -1000; ++e)
      cells.push_back(static_cast<std::int16_t>(e));
    for (std::int32_t e = std::max<std::int32_t>(min, -999); e <= max; ++e)
      cells.push_back(static_cast<std::int16_t>(e));
    FedConsole console;
    valdoren v(console, valdoren::Start::Nothing);
    const std::size_t width = 256;
    v.nrows = static_cast<std::int16_t>((cells.size() + width - 1) / width);
    v.ncols = static_cast<std::int16_t>(width);
    v.setup_array(v.nrows, v.ncols);
    for (std::size_t k = 0; k < std::size_t(v.nrows) * width; ++k)
      v.raw_array[k / width][k % width] =
          k < cells.size() ? cells[k] : std::int16_t{-32767};
    v.max_elevation = max;
    v.min_elevation = min;
    v.get_slope(v.max_elevation, v.min_elevation);
    v.process_array(v.colormap_slope, v.colormap_intercept);
    // The map as the dialogue defines it, worked out here independently.
    const bool flat = max == min;
    const long double q = 254.0L / (flat ? 1 : max - min);
    const float slope = flat ? 0.0f : static_cast<float>(q);
    const float intercept =
        flat ? 127.0f : static_cast<float>(254.0L - q * max);
    int wrong = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::int16_t e = cells[k];
      int expected = 255;
      if (e > -1000) {
        const long double y = static_cast<long double>(e) * slope + intercept;
        expected = !(y > 0) ? 0 : y >= 254 ? 254 : static_cast<int>(y);
      }
      const int got = v.processed_array[v.nrows - 1 - k / width][k % width];
      if (got != expected && ++wrong <= 5)
        ADD_FAILURE() << "elevation " << e << ": level " << got << ", formula "
                      << expected;
    }
  }
}
