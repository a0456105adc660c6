// The command line's parser called again and again in one process: each
// line parses as it would alone, whatever the line before left behind.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Parses a copy of `words` (getopt_long permutes what it is given).
Arguments parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "valdoren");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse(static_cast<int>(words.size()), argv.data());
}

std::string usage_error_of(const std::vector<std::string> &words) {
  try {
    parsed(words);
  } catch (const Fault &e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(Options, EachLineParsesAsItWouldAlone) {
  ::unsetenv("POSIXLY_CORRECT");
  // A failure in the middle of a word of short options, then a line that
  // starts with such a word: nothing of the first is carried over.
  EXPECT_EQ(usage_error_of({"-vxq", "a", "b"}), "unknown option -x");
  Arguments a = parsed({"-qj3", "--outdir", "d", "t"});
  EXPECT_TRUE(a.quiet);
  EXPECT_FALSE(a.verbose);
  EXPECT_EQ(a.jobs, 3u);
  EXPECT_EQ(a.files, (std::vector<std::string>{"t"}));

  // Options after the names, in a line shorter than the one before.
  a = parsed({"l", "c", "o.tga", "-v"});
  EXPECT_TRUE(a.verbose);
  EXPECT_EQ(a.files, (std::vector<std::string>{"l", "c", "o.tga"}));

  // POSIXLY_CORRECT is read afresh for each line.
  ::setenv("POSIXLY_CORRECT", "1", 1);
  a = parsed({"l", "-v"});
  EXPECT_FALSE(a.verbose);
  EXPECT_EQ(a.files, (std::vector<std::string>{"l", "-v"}));
  ::unsetenv("POSIXLY_CORRECT");
  a = parsed({"l", "-v"});
  EXPECT_TRUE(a.verbose);
  EXPECT_EQ(a.files, (std::vector<std::string>{"l"}));

  a = parsed({"--range", "-5", "-1", "--", "-", "--any-name"});
  EXPECT_TRUE(a.fixed_range);
  EXPECT_EQ(a.range_min, -5);
  EXPECT_EQ(a.range_max, -1);
  EXPECT_FALSE(a.any_name);
  EXPECT_EQ(a.files, (std::vector<std::string>{"-", "--any-name"}));
}
