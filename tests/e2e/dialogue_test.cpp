#include "harness.h"

#include <gtest/gtest.h>

TEST(Dialogue, EndOfInputAtFirstPromptStops) {
  RunResult r = run_valdoren({}, "k");
  EXPECT_EQ(r.out, std::string(dialogue::banner) + dialogue::ldef_prompt());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("valdoren: "), std::string::npos);
}
