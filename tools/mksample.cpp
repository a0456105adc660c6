// mksample: writes the bundled sample transfer, a synthetic 30-metre DEM of
// rolling terrain, as its LDEF and CEL0 modules. Like a real 7.5-minute DEM
// the quadrangle sits skewed in its grid, so wedges of no-data (-32766) line
// the west and east edges; the records are one 'R' record and then records
// without leader, as USGS wrote them.
//
//   mksample DIR      writes DIR/0042LDEF.DDF and DIR/0042CEL0.DDF
//
// The same ground at other sizes, postings and record arrangements makes
// transfers for the tests and the benchmark:
//   mksample [-s ROWSxCOLUMNS] [-p PREFIX] [-l r|d|dr] [-m 30|10] DIR
// writes DIR/PREFIXLDEF.DDF and DIR/PREFIXCEL0.DDF (PREFIX is four
// characters, 0042 when not given). -l arranges the records: r, one 'R'
// record then records without leader (the default); d, all 'D'; dr, 'D'
// records, one 'R', then records without leader. -m 10 writes the cell
// module as a 10 m DEM's: four-digit field lengths in the directories (five
// for rows past 4999 cells), rows as wide as a record of 32767 bytes holds.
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

// The widest row of each posting: a field length of three digits holds 499
// cells; a record of 32767 bytes holds the leader, three directory entries
// of twelve characters and the terminator, then the record ID (8 bytes),
// the cell address (21) and the cells with their terminator.
constexpr long widest_30m = 499;
constexpr long widest_10m = (32767 - 24 - 3 * 12 - 1 - 8 - 21 - 1) / 2;

int usage() {
  std::fprintf(
      stderr,
      "usage: mksample [-s ROWSxCOLUMNS] [-p PREFIX] [-l r|d|dr] [-m 30|10] "
      "DIR\n"
      "  ROWS from 2 to 32767; COLUMNS from 2 to %ld at the 30 m posting\n"
      "  (three-digit field lengths), to %ld at the 10 m posting (four-digit\n"
      "  field lengths, five past 4999 columns); PREFIX four characters;\n"
      "  -l the records: r, one 'R' then none with leader (the default);\n"
      "  d, all 'D'; dr, 'D', one 'R', then none with leader\n",
      widest_30m, widest_10m);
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
  const char *size = nullptr;
  auto layout = sdts_writer::Layout::RThenBare;
  bool ten_metre = false;
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    const std::string option = argv[arg];
    const std::string value = argv[arg + 1];
    if (option == "-s") {
      size = argv[arg + 1];
    } else if (option == "-l") {
      if (value == "r")
        layout = sdts_writer::Layout::RThenBare;
      else if (value == "d")
        layout = sdts_writer::Layout::AllD;
      else if (value == "dr")
        layout = sdts_writer::Layout::DThenRThenBare;
      else
        return usage();
    } else if (option == "-m") {
      if (value != "30" && value != "10")
        return usage();
      ten_metre = value == "10";
    } else if (option == "-p") {
      prefix = argv[arg + 1];
      if (prefix.size() != 4 || prefix.find('/') != std::string::npos)
        return usage();
    } else {
      return usage();
    }
  }
  if (argc - arg != 1 || argv[arg][0] == '-')
    return usage();
  const char *rest = nullptr;
  if (size && (!parse_count(size, 'x', 32767, &rest, rows) ||
               !parse_count(rest + 1, '\0', ten_metre ? widest_10m : widest_30m,
                            &rest, columns)))
    return usage();
  const int length_digits = !ten_metre ? sdts_writer::length_digits_30m
                            : 2 * columns + 1 <= 9999
                                ? sdts_writer::length_digits_10m
                                : sdts_writer::length_digits_10m + 1;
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
          cel0, sdts_writer::cel0_module(grid, layout, length_digits))) {
    std::fprintf(stderr, "mksample: %s: cannot write\n", cel0.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", ldef.c_str(), cel0.c_str());
  return 0;
}
