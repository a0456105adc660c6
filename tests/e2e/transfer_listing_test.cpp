// A transfer's folder is listed once a run, however many of its steps look
// at the transfer's modules: finding the LDEF and CEL0 modules, refusing an
// image or a sidecar that is one of them, finding the reference modules.
#include "harness.h"
#include "placed_transfer.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// How many times the traced run opened `folder` as a folder.
int folder_opens(const std::string &trace, const std::string &folder) {
  int opens = 0;
  for (const std::string &line : lines_of(trace))
    if (line.find("\"" + folder + "\"") != std::string::npos &&
        line.find("O_DIRECTORY") != std::string::npos)
      ++opens;
  return opens;
}

} // namespace

TEST(TransferListing, TheFolderIsListedOnce) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the leak check cannot run under ptrace";
#endif
  if (!outside_tool("strace"))
    return;
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "t");
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  const std::string image = dir.file("out/i.tga");
  struct Case {
    const char *label;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"the folder", {t}},
      {"a module", {t + "/0042IREF.DDF"}},
      {"the LDEF and CEL0 modules", {t + "/0042LDEF.DDF", t + "/0042CEL0.DDF"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // The image and its sidecars already stand, so every check looks.
    for (int run = 0; run < 2; ++run) {
      const std::string log = dir.file("trace");
      std::vector<std::string> args = {"-f", "-e", "trace=open,openat",
                                       "-o", log,  VALDOREN_EXE};
      args.insert(args.end(), c.names.begin(), c.names.end());
      args.push_back(image);
      const RunResult r = run_program(find_program("strace"), args, "", 20);
      ASSERT_EQ(r.status, 0) << r.err;
      std::ifstream in(log);
      std::stringstream trace;
      trace << in.rdbuf();
      EXPECT_EQ(folder_opens(trace.str(), t), 1) << "run " << run;
    }
  }
}
