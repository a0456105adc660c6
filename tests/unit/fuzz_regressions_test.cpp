// Every input a fuzz target ever failed on, and every seed, through the same
// entry points the fuzz targets use. A name starting "ok-" must run to its
// end and "bad-" must be refused with a message; a broken promise of the
// converter (an image left behind, counts shown wrong...) fails the case.
#include "entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Target {
  const char *name;
  fuzz_entry::Outcome (*entry)(const std::uint8_t *, std::size_t);
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const Target &c, std::ostream *os) { *os << c.name; }

const Target targets[] = {{"ldef", fuzz_entry::ldef},
                          {"cel0", fuzz_entry::cel0},
                          {"convert", fuzz_entry::convert},
                          {"iso8211", fuzz_entry::iso8211},
                          {"archive", fuzz_entry::archive}};

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)),
                     std::istreambuf_iterator<char>());
}

bool starts_with(const std::string &s, const char *prefix) {
  return s.rfind(prefix, 0) == 0;
}

const char *shown(fuzz_entry::Outcome o) {
  switch (o) {
  case fuzz_entry::Outcome::Done:
    return "ran to its end";
  case fuzz_entry::Outcome::Refused:
    return "was refused";
  case fuzz_entry::Outcome::Skipped:
    return "was skipped";
  }
  return "?";
}

// Runs every file of a folder through a target's entry.
void run_folder(const Target &t, const std::string &dir) {
  for (const std::string &name : files_in(dir)) {
    SCOPED_TRACE(dir + "/" + name);
    const std::string bytes = slurp(dir + "/" + name);
    fuzz_entry::Outcome outcome{};
    const auto start = std::chrono::steady_clock::now();
    try {
      outcome = t.entry(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                        bytes.size());
    } catch (const std::exception &e) {
      ADD_FAILURE() << "threw: " << e.what();
      continue;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    // The fuzz runs give each input five seconds; the sanitizer build is
    // slower than the fuzz build, so leave it room.
    EXPECT_LT(seconds, 10.0);
    if (starts_with(name, "ok-"))
      EXPECT_EQ(outcome, fuzz_entry::Outcome::Done) << shown(outcome);
    else if (starts_with(name, "bad-"))
      EXPECT_EQ(outcome, fuzz_entry::Outcome::Refused) << shown(outcome);
    else
      ADD_FAILURE() << "name it ok-... or bad-... for what it must do";
  }
}

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, SeedsRunAsNamed) {
  const std::string dir = std::string(VALDOREN_SOURCE_DIR) +
                          "/tests/fuzz/corpus/" + GetParam().name;
  ASSERT_FALSE(files_in(dir).empty()) << "no seeds in " << dir;
  run_folder(GetParam(), dir);
}

TEST_P(FuzzInputs, RegressionsRunAsNamed) {
  const std::string dir = std::string(VALDOREN_SOURCE_DIR) +
                          "/tests/fuzz/regressions/" + GetParam().name;
  ASSERT_FALSE(files_in(dir).empty()) << "no kept inputs in " << dir;
  run_folder(GetParam(), dir);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
