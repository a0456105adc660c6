// mksample: writes the bundled sample transfer, a synthetic 30-metre DEM of
// rolling terrain, as its LDEF and CEL0 modules. Like a real 7.5-minute DEM
// the quadrangle sits skewed in its grid, so wedges of no-data (-32766) line
// the west and east edges; the records are one 'R' record and then records
// without leader, as USGS wrote them.
//
//   mksample DIR      writes DIR/0042LDEF.DDF and DIR/0042CEL0.DDF
//
// The same ground at other sizes makes transfers for the benchmark:
//   mksample -s ROWSxCOLUMNS [-p PREFIX] DIR
// writes DIR/PREFIXLDEF.DDF and DIR/PREFIXCEL0.DDF (PREFIX is four
// characters, 0042 when not given).
#include "sdts_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int rows = 141;
int columns = 103;
constexpr std::int16_t no_data = -32766;

int usage() {
  std::fprintf(stderr,
               "usage: mksample [-s ROWSxCOLUMNS] [-p PREFIX] DIR\n"
               "  ROWS from 2 to 32767, COLUMNS from 2 to 499 (a row's cells\n"
               "  fill one field, whose length has three digits); PREFIX four\n"
               "  characters\n");
  return 2;
}

bool parse_count(const char *text, char end, long most, const char **rest,
                 int &out) {
  char *stop = nullptr;
  const long value = std::strtol(text, &stop, 10);
  if (stop == text || *stop != end || value < 2 || value > most)
    return false;
  out = static_cast<int>(value);
  *rest = stop;
  return true;
}

// Two ridges, a basin and a creek valley: smooth and deterministic.
std::int16_t elevation(int row, int column) {
  const double x = column / double(columns - 1);
  const double y = row / double(rows - 1);
  const double pi = 3.14159265358979323846;
  double e = 1480.0;
  e += 140.0 *
       std::exp(-((x - 0.25) * (x - 0.25) + (y - 0.3) * (y - 0.3)) / 0.02);
  e += 95.0 *
       std::exp(-((x - 0.75) * (x - 0.75) + (y - 0.7) * (y - 0.7)) / 0.03);
  e -= 60.0 *
       std::exp(-((x - 0.6) * (x - 0.6) + (y - 0.25) * (y - 0.25)) / 0.015);
  e += 35.0 * std::sin(3.0 * pi * x) * std::cos(2.0 * pi * y);
  e -= 45.0 *
       std::exp(-std::pow(x - 0.45 - 0.1 * std::sin(4.0 * pi * y), 2) / 0.002);
  e += 160.0 * y;
  return static_cast<std::int16_t>(std::lround(e));
}

} // namespace

int main(int argc, char **argv) {
  std::string prefix = "0042";
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    const std::string option = argv[arg];
    const char *rest = nullptr;
    if (option == "-s") {
      if (!parse_count(argv[arg + 1], 'x', 32767, &rest, rows) ||
          !parse_count(rest + 1, '\0', 499, &rest, columns))
        return usage();
    } else if (option == "-p") {
      prefix = argv[arg + 1];
      if (prefix.size() != 4 || prefix.find('/') != std::string::npos)
        return usage();
    } else {
      return usage();
    }
  }
  if (argc - arg != 1)
    return usage();
  const std::string dir = argv[arg];
  // The no-data wedges keep their share of the row at any width.
  const long west_wedge = 9L * columns / 103;
  const long east_wedge = 7L * columns / 103;
  std::vector<std::vector<std::int16_t>> grid(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    // The quadrangle's west edge drifts east going south, its east edge west.
    const long west = west_wedge - (west_wedge * i) / (rows - 1);
    const long east = columns - 1 - (east_wedge * i) / (rows - 1);
    grid[i].resize(columns);
    for (int j = 0; j < columns; ++j)
      grid[i][j] = (j < west || j > east) ? no_data : elevation(i, j);
  }
  const std::string ldef = dir + "/" + prefix + "LDEF.DDF";
  const std::string cel0 = dir + "/" + prefix + "CEL0.DDF";
  if (!sdts_writer::write_file(ldef, sdts_writer::ldef_module(rows, columns))) {
    std::fprintf(stderr, "mksample: %s: cannot write\n", ldef.c_str());
    return 1;
  }
  if (!sdts_writer::write_file(
          cel0,
          sdts_writer::cel0_module(grid, sdts_writer::Layout::RThenBare))) {
    std::fprintf(stderr, "mksample: %s: cannot write\n", cel0.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", ldef.c_str(), cel0.c_str());
  return 0;
}
