// The bundled sample transfer: what it holds, that it is what the generator
// writes, and its conversion through the dialogue.
#include "cell_image.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int sample_rows = 141;
constexpr int sample_columns = 103;
// Marks a cell without ground. It is far below any elevation, so it must be kept out of
// differences and extremes.
constexpr std::int16_t no_data = -32766;

// Decodes with the fixed size above and not with the counts in the LDEF module;
// LaidOutAsUsgsTransfers checks that the two agree.
cell_image::CellModule read_sample() {
  return cell_image::decode_cel0(read_file(sample_cel0()), sample_rows,
                                 sample_columns);
}

} // namespace

TEST(Sample, IsWhatTheGeneratorWrites) {
  ScratchDir dir;
  // Without -s and -p the generator uses its default size and prefix, which must be those of the
  // bundled files. A change to its output therefore needs the sample written anew.
  const RunResult r = run_program(MKSAMPLE_EXE, {dir.path()}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("0042LDEF.DDF")), read_file(sample_ldef()));
  EXPECT_EQ(read_file(dir.file("0042CEL0.DDF")), read_file(sample_cel0()));
}

TEST(Sample, LaidOutAsUsgsTransfers) {
  const cell_image::Counts counts =
      cell_image::ldef_counts(read_file(sample_ldef()));
  EXPECT_EQ(counts.rows, sample_rows);
  EXPECT_EQ(counts.columns, sample_columns);
  const cell_image::CellModule module = read_sample();
  // One 'R' record, then records without leader to the end of the file.
  EXPECT_EQ(module.leader_ids, "R");
  EXPECT_TRUE(module.consumed_exactly);
}

// Smooth ground over a few hundred metres, with the no-data wedges of a
// quadrangle skewed in its grid: only at the ends of rows, on both sides.
TEST(Sample, TerrainWithNoDataWedgesAtTheEdges) {
  const cell_image::CellModule module = read_sample();
  int west_rows = 0, east_rows = 0, valid = 0, steepest = 0;
  // Indexed by elevation. The assertions in the loop hold e between 1 and 3999 before it is used
  // as an index.
  std::vector<bool> seen(10000);
  int distinct = 0;
  for (int i = 0; i < sample_rows; ++i) {
    const std::vector<std::int16_t> &row = module.rows[i];
    int first = 0, last = sample_columns - 1;
    // The bound is tested before the cell is read. In a row with no ground at all, first ends at
    // 103 and last at -1, and the assertion below stops the test.
    while (first < sample_columns && row[first] == no_data)
      ++first;
    while (last >= 0 && row[last] == no_data)
      --last;
    ASSERT_LT(first, last) << "row " << i << " has no ground";
    west_rows += first > 0;
    east_rows += last < sample_columns - 1;
    // Between first and last every cell must be ground: a no-data cell inside the row is -32766
    // and fails the test for e > 0. This is what proves that the wedges lie only at the ends.
    for (int j = first; j <= last; ++j) {
      const int e = row[j];
      ASSERT_GT(e, 0) << "row " << i << " column " << j;
      ASSERT_LT(e, 4000) << "row " << i << " column " << j;
      ++valid;
      if (!seen[e]) {
        seen[e] = true;
        ++distinct;
      }
      // The cell before first is no-data or outside the row. Counted as a neighbour of ground at
      // 1403, it would give a step of 34169.
      if (j > first)
        steepest = std::max(steepest, std::abs(e - row[j - 1]));
      // The wedges shift from row to row, so the cell above may be no-data even where this one is
      // ground.
      if (i > 0 && module.rows[i - 1][j] != no_data)
        steepest = std::max(steepest, std::abs(e - module.rows[i - 1][j]));
    }
  }
  EXPECT_GT(west_rows, 10);
  EXPECT_GT(east_rows, 10);
  // 141 x 103 is 14523 cells, so more than 11618 of them must be ground.
  EXPECT_GT(valid, sample_rows * sample_columns * 8 / 10);
  EXPECT_LE(steepest, 20) << "neighbouring cells 30 m apart";
  EXPECT_GT(distinct, 150);
  const cell_image::Extremes x = cell_image::extremes(module.rows);
  EXPECT_GT(x.max - x.min, 150);
}

TEST(Sample, ConvertsThroughTheDialogue) {
  ScratchDir dir;
  const std::string ldef = dir.link("l", sample_ldef());
  const std::string cel0 = dir.link("c", sample_cel0());
  const std::string out = dir.file("sample.tga");
  const RunResult r = run_valdoren({}, dialogue::answers(ldef, cel0, out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // 254/284 = 0.894366...; 254 - 1687 * 254/284 = -1254.795774...
  EXPECT_EQ(r.out,
            std::string(dialogue::banner) + dialogue::ldef_prompt() +
                "\nnrows is:  141\nncols is:  103\n" + dialogue::cel0_prompt() +
                "\nmax_elevation is:  1687\nmin_elevation is:  1403\n\n"
                "elevrange is:  284\n\n"
                "Colormap slope value: 0.89437\n"
                "Colormap intercept value: -1254.79578\n\n" +
                dialogue::output_prompt() + "nrows is:  141\nncols is:  103\n" +
                dialogue::closing());
  ASSERT_EQ(read_file(out).size(), 786u + 141u * 103u);

  const cell_image::CellModule module = read_sample();
  const cell_image::Extremes x = cell_image::extremes(module.rows);
  EXPECT_EQ(x.max, 1687);
  EXPECT_EQ(x.min, 1403);
  // Without the tool the test ends here and passes on the text and the file size alone.
  if (!outside_tool("tgatoppm"))
    return;
  const cell_image::Picture p = cell_image::decode_with_tgatoppm(out);
  // Asserted first, as the loops below index the picture by the sample's size.
  ASSERT_EQ(p.width, sample_columns);
  ASSERT_EQ(p.height, sample_rows);
  EXPECT_TRUE(p.gray);
  // The image is stored from its bottom row up, but the decoded picture counts from the top, so
  // row matches the module's row directly. With these extremes 1403 maps to 0 and 1687 to 254.
  for (int row = 0; row < sample_rows; ++row)
    for (int c = 0; c < sample_columns; ++c)
      ASSERT_EQ(p.at(row, c), cell_image::pixel(module.rows[row][c], x))
          << "row " << row << " column " << c;
  // Black for no-data and the lowest ground, 254 at the top of the ridge.
  int brightest = 0;
  for (int row = 0; row < sample_rows; ++row)
    for (int c = 0; c < sample_columns; ++c)
      brightest = std::max(brightest, p.at(row, c));
  EXPECT_EQ(brightest, 254);
  EXPECT_EQ(p.at(0, 0), 0);
}

// The command line the README shows converts the sample to the same image
// as the dialogue does.
TEST(Sample, CommandLineGivesTheDialoguesImage) {
  ScratchDir dir;
  const std::string by_dialogue = dir.file("d.tga");
  const RunResult d = run_valdoren(
      {}, dialogue::answers(dir.link("l", sample_ldef()),
                            dir.link("c", sample_cel0()), by_dialogue));
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string by_command = dir.file("sample.tga");
  const RunResult c =
      run_valdoren({sample_ldef(), sample_cel0(), by_command}, "");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  const std::string image = read_file(by_command);
  // Without this check, two equally truncated images would pass the comparison below.
  EXPECT_EQ(image.size(), 786u + 141u * 103u);
  // EXPECT_TRUE reports a mismatch briefly, where EXPECT_EQ would print both binary images.
  EXPECT_TRUE(image == read_file(by_dialogue));
}

// The benchmark's transfers: the same ground at any size the modules allow,
// under any four-character prefix, read by the converter like the sample.
TEST(Sample, GeneratorWritesOtherSizes) {
  // 2x2 is the smallest size and 499 the largest column count the generator takes: the next test
  // has 1 row, 1 column and 500 columns refused.
  struct Size {
    int rows, columns;
  } sizes[] = {{2, 2}, {5, 7}, {3, 499}, {1884, 343}};
  for (const Size &s : sizes) {
    const std::string shape =
        std::to_string(s.rows) + "x" + std::to_string(s.columns);
    SCOPED_TRACE(shape);
    ScratchDir dir;
    const RunResult r =
        run_program(MKSAMPLE_EXE, {"-s", shape, "-p", "7777", dir.path()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ldef = read_file(dir.file("7777LDEF.DDF"));
    const cell_image::Counts counts = cell_image::ldef_counts(ldef);
    EXPECT_EQ(counts.rows, s.rows);
    EXPECT_EQ(counts.columns, s.columns);
    const cell_image::CellModule module = cell_image::decode_cel0(
        read_file(dir.file("7777CEL0.DDF")), s.rows, s.columns);
    EXPECT_TRUE(module.consumed_exactly);
    EXPECT_EQ(module.leader_ids, "R");
    // Given a folder instead of two modules, the converter has to find the pair in it by itself,
    // whatever the prefix.
    const RunResult c = run_valdoren({dir.path(), dir.file("out.tga")}, "");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(read_file(dir.file("out.tga")).size(),
              786u + static_cast<std::size_t>(s.rows) * s.columns);
  }
}

TEST(Sample, GeneratorRefusesWhatTheModulesCannotHold) {
  // Sizes just outside the limits, malformed shapes, prefixes that are not four characters or hold
  // a slash, which cannot be part of a file name, an unknown option, and no arguments at all.
  const std::vector<std::vector<std::string>> refused = {
      {"-s", "1x5"},   {"-s", "5x1"},  {"-s", "32768x5"}, {"-s", "5x500"},
      {"-s", "5x5x"},  {"-s", "x5"},   {"-s", "5"},       {"-p", "123"},
      {"-p", "12345"}, {"-p", "12/4"}, {"-q", "1"},       {},
  };
  for (const std::vector<std::string> &options : refused) {
    std::string shown;
    for (const std::string &o : options)
      shown += o + " ";
    SCOPED_TRACE(shown);
    ScratchDir dir;
    std::vector<std::string> args = options;
    // The empty case goes without a folder too, as a folder alone is a valid command line.
    if (!options.empty())
      args.push_back(dir.path());
    const RunResult r = run_program(MKSAMPLE_EXE, args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: mksample"), std::string::npos);
    // Arguments must be refused before any file is created, so that no half-made transfer stays
    // behind.
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}
