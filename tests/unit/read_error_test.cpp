// A read that the file system refuses (here: a stream opened on a folder,
// whose first read fails inside the buffer) is a stop that says so, not a
// module that seems to end.
#include "converter/job.h"
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "sdts_writer.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <ios>
#include <memory>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string stop_of(void (*run)(valdoren &), valdoren &v) {
  try {
    run(v);
  } catch (const Stop &stop) {
    return stop.what();
  }
  return "no stop";
}

// The message of the stop that ends a conversion of `job` into `dir`.
std::string stop_of_job(BatchJob &job, ScratchDir &dir) {
  job.shown = dir.file("o.tga");
  job.output = ::open(job.shown.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(job.output, 0);
  FedConsole console;
  std::string message = "no stop";
  try {
    valdoren v(console, job);
  } catch (const Stop &s) {
    message = s.what();
  }
  ::close(job.output);
  return message;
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

namespace {

// Serves a module a byte at a time and throws when byte `at` is asked for:
// a Stop, as an archive's member found damaged does, or the exception of a
// failed read.
class BreakingBuffer : public std::streambuf {
public:
  BreakingBuffer(std::string bytes, std::size_t at, bool stop)
      : bytes_(std::move(bytes)), at_(at), stop_(stop) {}

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    if (next_ == at_) {
      if (stop_)
        throw Stop("t.zip: damaged archive: member M: broken here");
      throw std::ios_base::failure("broken here");
    }
    if (next_ >= bytes_.size())
      return traits_type::eof();
    char *const c = &bytes_[next_++];
    setg(c, c, c + 1);
    return traits_type::to_int_type(*c);
  }

private:
  std::string bytes_;
  std::size_t at_;
  bool stop_;
  std::size_t next_ = 0;
};

} // namespace

// A module given as a stream whose buffer throws as it is read: its own
// Stop ends the run as it is, whether the byte is read alone (a count, a
// leader) or among the cells read in one piece; any other exception is the
// read error the readers name.
TEST(ReadError, AStreamsOwnStopIsTheRunsMessage) {
  const std::vector<std::vector<std::int16_t>> rows(
      3, std::vector<std::int16_t>(50, 1234));
  const std::string ldef = sdts_writer::ldef_module(3, 50);
  const std::string cel0 =
      sdts_writer::cel0_module(rows, sdts_writer::Layout::AllD);
  const std::size_t ddr = sdts_writer::cel0_ddr().size();
  const std::size_t record = (cel0.size() - ddr) / 3;
  struct Case {
    const char *label;
    bool in_ldef;
    std::size_t at;
    const char *read_error; // the message when the read merely fails
  };
  const Case cases[] = {
      {"LdefRowCount", true, 268,
       "read error in the LDEF module before its row count is complete"},
      {"CelDdrLength", false, 2, nullptr},
      {"CelLeader", false, ddr + record + 3,
       "read error in data record 2 of 3 (one record per raster row)"},
      {"CelCells", false, ddr + 2 * record - 20,
       "read error in data record 2 of 3 (one record per raster row)"},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    for (const bool stop : {true, false}) {
      if (!stop && !c.read_error)
        continue;
      SCOPED_TRACE(std::string(c.label) + (stop ? ", stop" : ", read error"));
      BreakingBuffer ldef_bytes(ldef, c.in_ldef ? c.at : SIZE_MAX, stop);
      BreakingBuffer cel0_bytes(cel0, c.in_ldef ? SIZE_MAX : c.at, stop);
      BatchJob job;
      job.ldef = ModuleSource::stream(
          std::make_shared<std::istream>(&ldef_bytes), "LDEF");
      job.cel0 = ModuleSource::stream(
          std::make_shared<std::istream>(&cel0_bytes), "CEL0");
      EXPECT_EQ(stop_of_job(job, dir),
                stop ? std::string("t.zip: damaged archive: member M: "
                                   "broken here")
                     : std::string(c.in_ldef ? "LDEF: " : "CEL0: ") +
                           c.read_error);
    }
  }
}

// A module file read through its own descriptor: a read the system refuses
// leaves the stream bad, which the readers name as a read error, never as an
// end. /proc/self/mem is a regular file whose read at offset 0 fails (EIO).
TEST(ReadError, AModuleFilesFailedReadIsNoEnd) {
#ifndef __linux__
  GTEST_SKIP() << "needs a regular file whose read fails: /proc/self/mem";
#endif
  ScratchDir dir;
  BatchJob job;
  job.ldef = ModuleSource::file("/proc/self/mem", "LDEF");
  job.cel0 = ModuleSource::file("/proc/self/mem", "CEL0");
  EXPECT_EQ(stop_of_job(job, dir),
            "LDEF: read error in the LDEF module before its row "
            "count is complete");
}
