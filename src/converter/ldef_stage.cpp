// The LDEF module: the raster's row and column counts, the first at byte 267.
// The module's structure is not walked; the counts stand there in USGS
// transfers.
#include "valdoren.h"

#include "console/console.h"
#include "io/errors.h"
#include "sdts/cel0.h"
#include "sdts/primitives.h"

#include <string>

namespace {

// Where the row count starts in a USGS LDEF module; the column count
// follows its unit terminator.
constexpr std::int16_t counts_at = 267;

std::int16_t read_count(std::istream &file, const char *path, const char *what,
                        std::int16_t most) {
  std::int32_t value = 0;
  try {
    value = read_unit_field(file);
  } catch (const Fault &fault) {
    if (fault.kind() == Fault::TooLong)
      fatal(path,
            std::string("LDEF ") + what + " is longer than five characters");
    fatal(path,
          std::string(file.bad() ? "read error in the LDEF module before its "
                                 : "LDEF module ends before its ") +
              what + " is complete");
  }
  if (value < 0)
    fatal(path, std::string("LDEF ") + what + " " + std::to_string(value) +
                    " is negative");
  if (value > 32767)
    fatal(path, std::string("LDEF ") + what + " " + std::to_string(value) +
                    " is larger than 32767");
  if (value > most)
    fatal(path, std::string("LDEF ") + what + " " + std::to_string(value) +
                    " is wider than a cell module's record holds (" +
                    std::to_string(most) + " cells)");
  return static_cast<std::int16_t>(value);
}

} // namespace

void valdoren::get_rows_cols2() {
  std::istream &in = *input_;
  strip(in, counts_at);
  nrows = read_count(in, reading_, "row count", 32767);
  console_.write("\nnrows is:  " + std::to_string(nrows) + "\n");
  ncols = read_count(in, reading_, "column count", widest_row);
  console_.write("ncols is:  " + std::to_string(ncols) + "\n");
  close_input();
}
