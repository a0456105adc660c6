// A read that the file system refuses (here: a stream opened on a folder,
// whose first read fails inside the buffer) is a stop that says so, not a
// module that seems to end.
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string stop_of(void (*run)(valdoren &), valdoren &v) {
  try {
    run(v);
  } catch (const Stop &stop) {
    return stop.what();
  }
  return "no stop";
}

} // namespace

TEST(ReadError, IsNamedAsSuchByBothReaders) {
#ifdef _LIBCPP_VERSION
  // LLVM's filebuf reads through fread and tells a failed read as the end
  // of the file: through it, no reader can see the difference.
  GTEST_SKIP() << "libc++'s std::filebuf shows a read error as an end";
#endif
  ScratchDir dir;
  struct Case {
    const char *reader;
    void (*run)(valdoren &);
    const char *message;
  } cases[] = {
      {"LDEF", [](valdoren &v) { v.get_rows_cols2(); },
       "read error in the LDEF module before its row count is complete"},
      {"CEL0",
       [](valdoren &v) {
         v.nrows = 2;
         v.ncols = 3;
         v.setup_array(v.nrows, v.ncols);
         v.get_data(0);
       },
       "read error in data record 1 of 2 (one record per raster row)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reader);
    FedConsole console;
    valdoren v(console, valdoren::Start::Nothing);
    // std::ifstream opens a folder; its first read fails.
    v.infile1.open(dir.path(), std::ios::in | std::ios::binary);
    ASSERT_TRUE(v.infile1.is_open());
    const std::string stop = stop_of(c.run, v);
    EXPECT_NE(stop.find(c.message), std::string::npos) << stop;
  }
}
