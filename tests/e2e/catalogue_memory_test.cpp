// A catalogue holds at once only the rasters its memory budget allows (half
// the machine's memory, or of a limit set on the process's); a raster larger
// than the whole budget is made while no other is held.
#include "harness.h"
#include "pack.h"
#include "sanitizers.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

TEST(CatalogueMemory, RastersWaitForTheBudget) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's runtime reserves vast address space";
#endif
  // The largest raster an LDEF module may claim, 2.1 GB of rasters; the
  // rows hold two cells each, and the last is cut short, so that every
  // conversion holds its raster while it reads all its rows and then fails
  // without writing an image.
  constexpr int rows = 32767, columns = 16365;
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.file("w").c_str(), 0777), 0);
  const std::vector<std::vector<std::int16_t>> grid(rows, {1400, 1500});
  const std::string cel0 =
      sdts_writer::cel0_module(grid, sdts_writer::Layout::RThenBare);
  dir.write("w/0042LDEF.DDF", sdts_writer::ldef_module(rows, columns));
  dir.write("w/0042CEL0.DDF", cel0.substr(0, cel0.size() - 1));
  std::vector<std::string> args = {"--outdir", dir.file("out"), "-j", "3"};
  for (int n = 0; n < 3; ++n)
    args.push_back(dir.link("w" + std::to_string(n), dir.file("w")));

  // 4 GiB of address space: room for the threads and one raster, not for
  // two rasters beside them; the budget is half of it, less than one raster.
  RunLimits limits;
  limits.address_space = rlim_t{4} << 30;
  const RunResult r = run_valdoren(args, "", 60, limits);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = lines_of(r.err);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int n = 0; n < 3; ++n)
    expected.push_back("valdoren: " + dir.file("w" + std::to_string(n)) +
                       "/0042CEL0.DDF: CEL0 module ends in data record 32767 "
                       "of 32767 (one record per raster row)");
  EXPECT_EQ(lines, expected) << r.err;
}

// Transfers that each convert alone under a limit on memory convert side by
// side under it too: what malloc keeps beside the rasters (an arena for each
// thread, the memory a worker keeps freed) is capped, and a transfer that
// still finds no memory beside the others is tried again alone.
TEST(CatalogueMemory, TransfersThatConvertAloneConvertSideBySide) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's runtime reserves vast address space";
#endif
  if (emulated())
    GTEST_SKIP() << "under qemu the address space is the emulator's";
  // 6000 x 4000 cells: 96 MB of rasters, 48 MB of cell module.
  ScratchDir dir;
  const std::string t = dir.file("t");
  ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
  const RunResult made =
      run_program(MKSAMPLE_EXE, {"-s", "6000x4000", "-m", "10", t}, "", 60);
  ASSERT_EQ(made.status, 0) << made.err;
  constexpr std::size_t image = 786u + 6000u * 4000u;
  std::vector<std::string> transfers;
  constexpr int transfers_given = 8;
  for (int n = 0; n < transfers_given; ++n)
    transfers.push_back(dir.link("t" + std::to_string(n), t));

  struct Case {
    const char *limit;
    RunLimits limits;
  };
  RunLimits address_space, data;
  address_space.address_space = rlim_t{250000} << 10; // ulimit -v 250000
  data.data = rlim_t{200000} << 10;                   // ulimit -d 200000
  for (const Case &c : {Case{"ulimit -v 250000", address_space},
                        Case{"ulimit -d 200000", data}}) {
    SCOPED_TRACE(c.limit);
    const RunResult alone =
        run_valdoren({t, dir.file("alone.tga")}, "", 60, c.limits);
    ASSERT_EQ(alone.status, 0) << "does not convert alone: " << alone.err;
    const std::string out = dir.file(std::string("out-") + c.limit[7]);
    std::vector<std::string> args = {"--outdir", out, "-j",
                                     std::to_string(transfers_given)};
    args.insert(args.end(), transfers.begin(), transfers.end());
    const RunResult r = run_valdoren(args, "", 60, c.limits);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int n = 0; n < transfers_given; ++n) {
      struct stat info {};
      const std::string file = out + "/t" + std::to_string(n) + ".tga";
      EXPECT_TRUE(::stat(file.c_str(), &info) == 0 &&
                  static_cast<std::size_t>(info.st_size) == image)
          << file;
    }
  }
}

// The same for memory that libarchive asks for: xz's inflation takes 65 MiB
// at its largest preset, which one reading meets under the limit and eight
// side by side do not; those that find none are tried again alone, not
// told as damaged archives.
TEST(CatalogueMemory, ArchivesThatReadAloneReadSideBySide) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP() << "the sanitizer's runtime reserves vast address space";
#endif
  if (emulated())
    GTEST_SKIP() << "under qemu the address space is the emulator's";
  ScratchDir dir;
  const std::vector<std::vector<std::int16_t>> grid(20, {1400, 1500, 1600});
  const std::string archive = dir.file("t.tar.xz");
  pack::write(archive, pack::Kind::TarXzLargest,
              {{"t/0042LDEF.DDF", sdts_writer::ldef_module(20, 3)},
               {"t/0042CEL0.DDF",
                sdts_writer::cel0_module(grid, sdts_writer::Layout::AllD)}});
  RunLimits limits;
  limits.address_space = rlim_t{150000} << 10; // ulimit -v 150000
  const RunResult alone =
      run_valdoren({archive, dir.file("alone.tga")}, "", 60, limits);
  ASSERT_EQ(alone.status, 0) << "does not convert alone: " << alone.err;
  std::vector<std::string> args = {"--outdir", dir.file("out"), "-j", "8"};
  for (int n = 0; n < 8; ++n)
    args.push_back(dir.link("x" + std::to_string(n) + ".tar.xz", archive));
  const RunResult r = run_valdoren(args, "", 60, limits);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(read_file(dir.file("out/x" + std::to_string(n) + ".tga")),
              read_file(dir.file("alone.tga")))
        << n;
}
