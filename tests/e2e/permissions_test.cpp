// Files and folders the user may not write, as another user than root (for
// whom permissions do not apply): one line with the system's own reason,
// and nothing changed.
#include "harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void expect_line(const RunResult &r, const std::string &line) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + line + "\n");
  EXPECT_EQ(r.out, "");
}

TEST(Permissions, AReadOnlyImageIsNotReplaced) {
  if (!can_run_as_nobody())
    return;
  ScratchDir dir;
  // Anybody may write in the folder, so a rename could replace the file.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string out = dir.write("o.tga", "kept");
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  const RunResult r = run_as_nobody({sample_ldef(), sample_cel0(), out});
  expect_line(r, out + ": cannot write: Permission denied");
  EXPECT_EQ(read_file(out), "kept");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"o.tga"});
}

TEST(Permissions, AFolderThatMayNotBeWritten) {
  if (!can_run_as_nobody())
    return;
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string out = dir.file("o.tga");
  expect_line(run_as_nobody({sample_ldef(), sample_cel0(), out}),
              out + ": cannot write in its folder: Permission denied");

  // A catalogue says it once, not once for every transfer.
  std::vector<std::string> args = {"--outdir", dir.path()};
  for (const char *name : {"a", "b", "c"}) {
    const std::string t = dir.file(name);
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    ASSERT_EQ(run_program(MKSAMPLE_EXE, {"-s", "6x5", t}, "").status, 0);
    args.push_back(t);
  }
  expect_line(run_as_nobody(args),
              dir.path() + ": cannot write in the folder: Permission denied");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a", "b", "c"}));
}

} // namespace
