// The real USGS transfer, read from beside the project.
#include "cell_image.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

// The dialogue as a user sees it for a run that converts the real transfer:
// banner, the three prompts and every diagnostic line, nothing else.
std::string real_transcript() {
  return std::string(dialogue::banner) + dialogue::ldef_prompt() +
         "\nnrows is:  471\nncols is:  343\n" + dialogue::cel0_prompt() +
         "\nmax_elevation is:  1826\nmin_elevation is:  1520\n\n"
         // 254/306 = 0.830065...; 254 - 1826 * 254/306 = -1261.699346...,
         // -1261.6993408 in single precision.
         "elevrange is:  306\n\n"
         "Colormap slope value: 0.83007\n"
         "Colormap intercept value: -1261.69934\n\n" +
         dialogue::output_prompt() + "nrows is:  471\nncols is:  343\n" +
         dialogue::closing();
}

} // namespace

TEST(RealTransfer, WholeTranscriptAndImage) {
  ScratchDir dir;
  const std::string out = dir.file("real.tga");
  const std::string ldef = dir.link("l", real_ldef());
  const std::string cel0 = dir.link("c", real_cel0());
  const RunResult r = run_valdoren({}, dialogue::answers(ldef, cel0, out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, real_transcript());

  const std::string tga = read_file(out);
  ASSERT_EQ(tga.size(), 786u + 471u * 343u);

  // The module read on its own, as the data's description has it.
  const cell_image::CellModule module =
      cell_image::decode_cel0(read_file(real_cel0()), 471, 343);
  EXPECT_EQ(module.leader_ids, "R");
  EXPECT_TRUE(module.consumed_exactly);
  const cell_image::Extremes x = cell_image::extremes(module.rows);
  EXPECT_EQ(x.max, 1826);
  EXPECT_EQ(x.min, 1520);
  int no_data = 0;
  for (const auto &row : module.rows)
    for (std::int16_t e : row)
      no_data += e == -32766;
  EXPECT_EQ(no_data, 7981);

  if (!outside_tool("tgatoppm"))
    return;
  const cell_image::Picture p = cell_image::decode_with_tgatoppm(out);
  ASSERT_EQ(p.width, 343);
  ASSERT_EQ(p.height, 471);
  EXPECT_TRUE(p.gray);
  // The first record is the top row; every record is the row below the one
  // before.
  std::vector<int> top, first_record;
  for (int c = 0; c < 343; ++c) {
    top.push_back(p.at(0, c));
    first_record.push_back(cell_image::pixel(module.rows[0][c], x));
  }
  EXPECT_EQ(top, first_record);
  for (int row = 0; row < 471; ++row)
    for (int c = 0; c < 343; ++c)
      ASSERT_EQ(p.at(row, c), cell_image::pixel(module.rows[row][c], x))
          << "row " << row << " column " << c;
}
