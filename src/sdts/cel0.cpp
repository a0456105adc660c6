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

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "cells are stored byte by byte, low byte first");

// What next_byte gives for a byte the buffer cannot give: the end of the
// input, or a read error, which the buffer throws.
constexpr int ended = -1;
constexpr int failed = -2;
static_assert(std::filebuf::traits_type::eof() == ended,
              "the buffer's end of input is -1");

inline int next_byte(std::filebuf &buffer) {
  try {
    return buffer.sbumpc(); // a byte, or eof(), which is -1
  } catch (...) {
    return failed;
  }
}

// True when the next `bytes` bytes are all in the buffer already, so that
// taking them cannot meet the end of the input or a read error. in_avail()
// counts the buffer alone only while the buffer holds something; sgetc()
// fills an empty one first (what it cannot give, the byte-by-byte reading
// meets again and reports).
bool in_buffer(std::filebuf &buffer, std::streamsize bytes) {
  try {
    if (std::filebuf::traits_type::eq_int_type(
            buffer.sgetc(), std::filebuf::traits_type::eof()))
      return false;
  } catch (...) {
    return false;
  }
  return buffer.in_avail() >= bytes;
}

// Fails the stream as ReadOneByte does for what next_byte gave instead of
// a byte.
void mark_failed(std::ifstream &file, int lost) {
  file.setstate(lost == failed ? std::ios::badbit | std::ios::failbit
                               : std::ios::eofbit | std::ios::failbit);
}

// Passes over the leading fields of a record without leader, through the
// field terminator that ends them. False when no terminator comes within
// the longest record; an input that ends or fails first leaves the stream
// failed, as ReadOneByte does, and is reported with the record.
bool skip_leading_fields(std::ifstream &file) {
  if (!file.good())
    return true;
  std::filebuf &buffer = *file.rdbuf();
  for (long scanned = 0; scanned < longest_record; ++scanned) {
    const int c = next_byte(buffer);
    if (c == 0x1E)
      return true;
    if (c < 0) {
      mark_failed(file, c);
      return true;
    }
  }
  return false;
}

// Reads `cells` cells of two bytes each, most significant first, keeping the
// first `stored` in `row`; `high` and `low` end as the bytes of the last cell.
// A record wholly in the buffer is copied at once; any other is read a byte
// at a time, one step of the stream's buffer each. From the first byte that
// the buffer cannot give on, the stream is failed and every byte is 0xFF, as
// with ReadOneByte: the row is filled as the byte-by-byte reading fills it.
void read_cells(std::ifstream &file, std::int16_t *row, std::int16_t stored,
                std::int16_t cells, valdoren::BYTE &high, valdoren::BYTE &low) {
  typedef valdoren::BYTE BYTE;
  std::filebuf &buffer = *file.rdbuf();
  int h = 0, l = 0;   // the bytes of cell k; negative once lost
  std::int16_t k = 0; // the cell being read
  if (!file.good()) {
    h = l = ended;
  } else if (cells > 0 && stored == cells &&
             in_buffer(buffer, 2 * std::streamsize{cells})) {
    // No byte can be lost: the cells come in one copy and are put in order
    // in place, each from most significant byte first to the machine's order.
    const std::size_t n = static_cast<std::size_t>(cells);
    buffer.sgetn(reinterpret_cast<char *>(row), 2 * std::streamsize{cells});
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint16_t v = static_cast<std::uint16_t>(row[j]);
      row[j] = static_cast<std::int16_t>(
          static_cast<std::uint16_t>((v << 8) | (v >> 8)));
    }
    const std::uint16_t last = static_cast<std::uint16_t>(row[n - 1]);
    high = static_cast<BYTE>(last >> 8);
    low = static_cast<BYTE>(last & 0xFF);
    return;
  } else {
    std::int16_t *cell = row;
    std::int16_t *const last = row + stored;
    for (; cell != last; ++cell) {
      h = next_byte(buffer);
      l = h < 0 ? h : next_byte(buffer);
      if ((h | l) < 0)
        break;
      // The cell's two bytes go to their places in memory, low byte first
      // on this little-endian machine: the same value as (h << 8) | l.
      valdoren::BYTE *const bytes = reinterpret_cast<valdoren::BYTE *>(cell);
      bytes[0] = static_cast<valdoren::BYTE>(l);
      bytes[1] = static_cast<valdoren::BYTE>(h);
    }
    k = static_cast<std::int16_t>(cell - row);
    if (k == stored)
      for (; k < cells; ++k) {
        h = next_byte(buffer);
        l = h < 0 ? h : next_byte(buffer);
        if ((h | l) < 0)
          break;
      }
  }
  if (k == cells) {
    high = static_cast<BYTE>(h);
    low = static_cast<BYTE>(l);
    return;
  }
  if (file.good())
    mark_failed(file, l); // l is h too when the high byte was lost
  // Cell k lost its low byte, or both; the cells after it are 0xFFFF.
  high = h < 0 ? 0xFF : static_cast<BYTE>(h);
  low = 0xFF;
  if (k < stored)
    row[k] = static_cast<std::int16_t>(valdoren::LittleEndian(high, low));
  for (std::int16_t j = static_cast<std::int16_t>(k + 1); j < cells; ++j) {
    high = low = 0xFF;
    if (j < stored)
      row[j] = -1;
  }
}

// Folds the valid cells (above -1000) of a row into the extremes. Keyed as
// e - 31769 in 16 bits with the wrap, the valid cells (-999 to 32767) become
// -32768 to 998 in their order and every invalid one 999 or more, so the
// lowest key is the lowest valid cell when any is valid; the highest is taken
// over all cells from at least -1000, which no invalid cell passes. Signed
// 16-bit minima and maxima without branches: the compiler runs the loop on
// vectors.
void fold_extremes(const std::int16_t *row, std::int16_t cells,
                   std::int16_t &lowest, std::int16_t &highest) {
  constexpr std::int16_t last_valid_key = 998;
  std::int16_t low_key = 32767;
  std::int16_t high = -1000;
  const std::size_t n = static_cast<std::size_t>(cells);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int16_t key =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(
            static_cast<std::uint16_t>(row[k]) + 33767u));
    low_key = key < low_key ? key : low_key;
    high = row[k] > high ? row[k] : high;
  }
  if (low_key <= last_valid_key) {
    const std::int16_t low = static_cast<std::int16_t>(low_key + 31769);
    if (low <= lowest)
      lowest = low;
  }
  if (high > -1000 && high >= highest)
    highest = high;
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
    if (!skip_leading_fields(infile1))
      fatal(reading_, "data record " + std::to_string(record) +
                          " has no field terminator before its cells");
  }

  // Cells past ncols are read and dropped, so the next record stays in step.
  std::int16_t *row = raw_array[row_index];
  const std::int16_t kept = data_elements < ncols ? data_elements : ncols;
  const std::int16_t stored = kept > 0 ? kept : 0;
  const std::int16_t cells = data_elements > 0 ? data_elements : 0;
  if (cells > 0) {
    read_cells(infile1, row, stored, cells, highByte, lowByte);
    elevation_value =
        static_cast<std::int16_t>(LittleEndian(highByte, lowByte));
    // The extremes take valid cells only: those above -1000.
    fold_extremes(row, stored, min_elevation, max_elevation);
  }
  for (std::int16_t j = stored; j < ncols; ++j)
    row[j] = no_data;
  tempchar = ReadOneByte(infile1);

  if (!infile1.good())
    fatal(reading_,
          std::string(infile1.bad() ? "read error" : "CEL0 module ends") +
              " in data record " + std::to_string(record) + " of " +
              std::to_string(nrows) + " (one record per raster row)");
}
