// Writes the seeds of the ISO 8211 reader's fuzz target into a folder:
// whole reference modules named ok-..., cut and bent ones named bad-...
#include "reference_modules.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace reference_modules;

namespace {

// Builds the reference modules in memory, then writes them one by one into a folder that must
// already exist, stopping with status 1 at the first that fails. The bad seeds are an empty input,
// cuts of a good module and a format nesting one group in another.
bool put(const std::string &dir, const std::string &name,
         const std::string &bytes) {
  std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
  f << bytes;
  // Closing flushes the buffered bytes, so a write error may appear only now. A failed open also
  // leaves the stream failed, so one check covers both.
  f.close();
  return !f.fail();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_iso8211_corpus DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string xref = xref_module("UTM", "NAX", "17");
  // The format's pair repeats to fill the field: eight bytes give (1, 2) and (-2, 4). The explicit
  // length 8 is needed because the data starts with a zero byte.
  const std::string repeating =
      ddr("TEST", {description("PNTS", "Points", "*X!Y", "(2B(16))")},
          {2, 3, 4}) +
      record('D',
             {{"PNTS", std::string("\x00\x01\x00\x02\xff\xfe\x00\x04", 8)}},
             {2, 3, 4});
  const struct {
    const char *name;
    std::string bytes;
  } seeds[] = {
      {"ok-iref", iref_module(Iref())},
      {"ok-rsdf-reals", rsdf_module("659010.0", "4929360.0")},
      {"ok-rsdf-binary", rsdf_binary_module(1005, -2995)},
      {"ok-xref", xref},
      {"ok-repeating-binary-entry-map-2304", repeating},
      {"ok-fixed-widths",
       ddr("TEST", {description("CODE", "Codes", "C!N", "(A(2),I(3))")}) +
           record('D', {{"CODE", "AB123"}})},
      {"bad-empty", ""},
      {"bad-cut-in-data-record", xref.substr(0, xref.size() - 20)},
      {"bad-cut-in-leader", xref.substr(0, 20)},
      {"bad-group-within-group",
       ddr("TEST", {description("PNTS", "Points", "X!Y", "(2(R))")})},
  };
  for (const auto &s : seeds)
    if (!put(dir, s.name, s.bytes)) {
      std::fprintf(stderr, "make_iso8211_corpus: cannot write %s/%s\n",
                   dir.c_str(), s.name);
      return 1;
    }
  return 0;
}
