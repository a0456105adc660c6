// The CEL0 module: past the DDR, then one data record per raster row. The
// reader is positional: from a leader it takes the record length, the leader
// identifier and the base address; from the directory the length and the
// position of the last field, which holds the row's cells.
#include "valdoren.h"

#include "driver/files.h"
#include "sdts/primitives.h"

#include <string>

namespace {

// A record without leader ends its leading fields with a field terminator;
// no ISO 8211 record is longer than its five-digit length allows.
constexpr long longest_record = 99999;

// The value that fills the columns a short record does not reach.
constexpr std::int16_t no_data = -32767;

std::int16_t checked_length(std::int32_t value, const char *path,
                            const std::string &what) {
  if (value > 32767)
    fatal(path, what + " " + std::to_string(value) +
                    " is larger than this reader takes (32767)");
  return low16(value);
}

} // namespace

void valdoren::strip_cel0_ddr() {
  OpenForInput(infile1, infileBuffer);
  skip_cel0_ddr(infileBuffer);
}

void valdoren::skip_cel0_ddr(const char *path) {
  reading_ = path;
  if (!open_module(infile1, path))
    fatal(path, "cannot open: " + open_failure(path));
  std::int32_t length = read_decimal_field(infile1, 4);
  if (!infile1.good())
    fatal(path, "CEL0 module ends inside its data descriptive record");
  ddr_bytes = checked_length(length, path, "DDR length");
  // Back to byte 0 without a seek: the reads stay strictly forward.
  infile1.close();
  if (!open_module(infile1, path))
    fatal(path, "cannot open again: " + open_failure(path));
  strip(infile1, ddr_bytes);
  if (!infile1.good())
    fatal(path, "CEL0 module ends inside its data descriptive record");
}

void valdoren::get_data(std::int16_t row_index) {
  const int record = row_index + 1;
  std::int32_t length = read_decimal_field(infile1, 4);
  strip(infile1, 1);
  leader_id = ReadOneByte(infile1);
  const bool has_leader = leader_id == 'D' || leader_id == 'R';
  record_bytes = has_leader ? checked_length(length, reading_,
                                             "record length of data record " +
                                                 std::to_string(record))
                            : low16(length);

  if (has_leader) {
    strip(infile1, 5);
    data_pointer =
        checked_length(read_decimal_field(infile1, 4), reading_,
                       "base address of data record " + std::to_string(record));
    // An 'R' record's directory numbers stand one byte later.
    const bool repeating = leader_id == 'R';
    strip(infile1,
          static_cast<std::int16_t>(data_pointer - (repeating ? 23 : 24)));
    data_elements = get_length(infile1, 2);
    data_elements = static_cast<std::int16_t>((data_elements - 1) / 2);
    data_offset = get_length(infile1, 2);
    if (repeating) {
      strip(infile1, static_cast<std::int16_t>(data_offset - 1));
      tempchar = ReadOneByte(infile1);
    } else {
      strip(infile1, static_cast<std::int16_t>(data_offset + 1));
    }
    have_cell_count_ = true;
  } else {
    if (!have_cell_count_ && infile1.good())
      fatal(reading_, "data record " + std::to_string(record) +
                          " has no leader and follows no 'D' or 'R' record");
    ReadOneByte(infile1);
    long scanned = 0;
    BYTE b;
    do {
      b = ReadOneByte(infile1);
    } while (b != 0x1E && infile1.good() && ++scanned < longest_record);
    if (b != 0x1E && infile1.good())
      fatal(reading_, "data record " + std::to_string(record) +
                          " has no field terminator before its cells");
  }

  // Cells past ncols are read and dropped, so the next record stays in step.
  std::int16_t *row = raw_array[row_index];
  std::int16_t k = 0;
  for (; k < data_elements; ++k) {
    highByte = ReadOneByte(infile1);
    lowByte = ReadOneByte(infile1);
    elevation_value =
        static_cast<std::int16_t>(LittleEndian(highByte, lowByte));
    if (k >= ncols)
      continue;
    row[k] = elevation_value;
    if (elevation_value > -1000) {
      if (elevation_value <= min_elevation)
        min_elevation = elevation_value;
      if (elevation_value >= max_elevation)
        max_elevation = elevation_value;
    }
  }
  for (std::int16_t j = k; j < ncols; ++j)
    row[j] = no_data;
  tempchar = ReadOneByte(infile1);

  if (!infile1.good())
    fatal(reading_,
          std::string(infile1.bad() ? "read error" : "CEL0 module ends") +
              " in data record " + std::to_string(record) + " of " +
              std::to_string(nrows) + " (one record per raster row)");
}
