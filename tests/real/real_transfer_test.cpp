// The real USGS transfer, read from beside the project.
#include "harness.h"

#include <gtest/gtest.h>

TEST(RealTransfer, DialogueReadsCountsAndExtremes) {
  ScratchDir dir;
  const std::string out = dir.file("real.tga");
  const std::string ldef = dir.link("l", real_ldef());
  const std::string cel0 = dir.link("c", real_cel0());
  RunResult r =
      run_valdoren({}, "k" + ldef + "\n" + cel0 + "\n" + out + "\nk");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nrows is:  471\n"), std::string::npos);
  EXPECT_NE(r.out.find("ncols is:  343\n"), std::string::npos);
  EXPECT_NE(r.out.find("max_elevation is:  1826\n"), std::string::npos);
  EXPECT_NE(r.out.find("min_elevation is:  1520\n"), std::string::npos);
  EXPECT_EQ(read_file(out).size(), 786u + 471u * 343u);
}
