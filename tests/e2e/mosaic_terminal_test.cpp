// A mosaic on a terminal: a progress line on standard error while the
// transfers are read, once there are more than a few, erased at the end.
#include "harness.h"
#include "placed_transfer.h"
#include "pty_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

TEST(MosaicTerminal, AProgressLineForMoreThanAFewTransfersErasedAtTheEnd) {
  ScratchDir dir;
  for (const int count : {4, 5}) {
    SCOPED_TRACE(count);
    PtyRun::Options o;
    const std::string image = dir.file("m" + std::to_string(count) + ".tif");
    o.args = {"--mosaic", image};
    // The same place each time: overlaps are a mosaic too.
    for (int n = 0; n < count; ++n)
      o.args.push_back(write_placed_transfer(dir, "t" + std::to_string(count) +
                                                      std::to_string(n)));
    PtyRun run(o);
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(file_exists(image));
    const std::string &out = run.output();
    if (count == 4) {
      EXPECT_EQ(out, "");
      continue;
    }
    std::string drawn;
    for (int n = 1; n <= count; ++n)
      drawn += "\r\033[Kmosaic: transfer " + std::to_string(n) + " of 5";
    EXPECT_EQ(out, drawn + "\r\033[K");
  }
  // Nor with -q.
  PtyRun::Options o;
  o.args = {"-q", "--mosaic", dir.file("q.tif")};
  for (int n = 0; n < 5; ++n)
    o.args.push_back(dir.file("t5" + std::to_string(n)));
  PtyRun run(o);
  ASSERT_TRUE(WIFEXITED(run.finish()));
  EXPECT_EQ(run.output(), "");
}
