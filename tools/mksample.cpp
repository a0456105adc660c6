// mksample: writes the bundled sample transfer, a synthetic 30-metre DEM of
// rolling terrain, as its LDEF and CEL0 modules. Like a real 7.5-minute DEM
// the quadrangle sits skewed in its grid, so wedges of no-data (-32766) line
// the west and east edges; the records are one 'R' record and then records
// without leader, as USGS wrote them.
//
//   mksample DIR      writes DIR/0042LDEF.DDF and DIR/0042CEL0.DDF
#include "sdts_writer.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int rows = 141;
constexpr int columns = 103;
constexpr std::int16_t no_data = -32766;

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::vector<std::int16_t>> grid(rows);
  for (int i = 0; i < rows; ++i) {
    // The quadrangle's west edge drifts east going south, its east edge west.
    const int west = 9 - (9 * i) / (rows - 1);
    const int east = columns - 1 - (7 * i) / (rows - 1);
    grid[i].resize(columns);
    for (int j = 0; j < columns; ++j)
      grid[i][j] = (j < west || j > east) ? no_data : elevation(i, j);
  }
  const std::string ldef = dir + "/0042LDEF.DDF";
  const std::string cel0 = dir + "/0042CEL0.DDF";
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
