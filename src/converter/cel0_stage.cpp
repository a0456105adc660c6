// The CEL0 module: past the DDR, then one data record per raster row. The
// reader is positional: from a leader it takes the record length, the leader
// identifier, the base address and the entry map; from the directory the
// length and the position of the last field, which holds the row's cells,
// in the widths the entry map gives them.
#include "valdoren.h"

#include "console/console.h"
#include "io/errors.h"
#include "io/stream_areas.h"
#include "iso8211/record.h"
#include "raster/graymap.h"
#include "sdts/cel0.h"
#include "sdts/primitives.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// The value that fills the columns a short record does not reach.
constexpr std::int16_t no_data = -32767;

// Cells above this count for the extremes.
constexpr std::int16_t lowest_invalid = lowest_valid_elevation - 1;

// The leader bytes read before the entry map is needed: the record length
// (0-4), one byte, the leader identifier (6), five bytes, the base address
// (12-16).
constexpr std::size_t leader_bytes_read = 17;
// The bytes read to tell a record with leader from one without: through
// the leader identifier.
constexpr std::size_t identifier_bytes_read = 7;

// No number of a record whose length has five digits needs more than five:
// the decimal fields read no wider.
constexpr std::size_t widest_number = 5;

// The leader as far as it is read: the bytes `from` up to `to` are read
// into it one at a time, so that an input that ends leaves them 0xFF as
// reading field by field did.
struct LeaderBytes {
  char bytes[iso8211::leader_size] = {};
  void read(std::istream &file, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      bytes[i] = static_cast<char>(valdoren::ReadOneByte(file));
  }
  iso8211::LeaderParts parts() const {
    return iso8211::leader_parts(std::string_view(bytes, sizeof bytes));
  }
};

// A number of the leader by the converter's decimal rule.
std::int32_t leader_number(std::string_view digits) {
  return decimal_value(digits.data(), digits.size());
}

// How many characters a directory entry gives the field length and the
// field position.
struct EntryWidths {
  std::int16_t length;
  std::int16_t position;
};

// What a 30 m cell module's records declare, and what a record is read with
// when its entry map cannot be taken at its word: three-digit lengths, and
// positions of three digits in a 'D' record, two in an 'R' record.
EntryWidths usual_widths(bool repeating) {
  return {3, static_cast<std::int16_t>(repeating ? 2 : 3)};
}

// Where the last directory entry's field length starts: the entry ends
// just before the directory's terminator, the byte before the base address.
std::int16_t last_entry_at(std::int16_t base, EntryWidths widths) {
  return static_cast<std::int16_t>(base - 1 - widths.position - widths.length);
}

// One width of the entry map as the decimal fields can read it: 1 to 5,
// or 0 for anything else.
std::int16_t readable_width(std::size_t width) {
  return width <= widest_number ? static_cast<std::int16_t>(width)
                                : std::int16_t{0};
}

// Reads a record with a leader on from position 17 up to its last directory
// entry and returns the widths to read that entry with; `base` is the
// record's base address. The rest of the leader, with its entry map, is
// read only when the entry at the usual widths lies past the leader, as it
// does in any record with a directory; so a base address inside the leader
// is read as it always was. The declared widths are taken when the field
// length and the field position are each given 1 to 5 characters and the
// directory (from the leader's end to its terminator just before the base
// address) is a whole number of entries of tag, length and position;
// otherwise the usual widths, which read the same bytes as for a 30 m
// module.
EntryWidths to_last_entry(std::istream &file, LeaderBytes &leader,
                          std::int16_t base, bool repeating) {
  EntryWidths widths = usual_widths(repeating);
  auto read = static_cast<std::int16_t>(leader_bytes_read);
  const auto leader_length = static_cast<std::int16_t>(iso8211::leader_size);
  if (last_entry_at(base, widths) >= leader_length) {
    leader.read(file, leader_bytes_read, iso8211::leader_size);
    const iso8211::LeaderParts parts = leader.parts();
    const std::int16_t length = readable_width(parts.length_width);
    const std::int16_t position = readable_width(parts.position_width);
    const auto tag = static_cast<int>(parts.tag_width);
    read = leader_length;
    const int entry = length + position + tag;
    const int directory = base - 1 - leader_length;
    if (length > 0 && position > 0 && tag > 0 && directory % entry == 0)
      widths = {length, position};
  }
  valdoren::strip(
      file, static_cast<std::int16_t>(last_entry_at(base, widths) - read));
  return widths;
}

// A cell-values field holds two bytes a cell and its field terminator.
std::int16_t cells_in_field(std::int16_t field_length) {
  return static_cast<std::int16_t>((field_length - 1) / 2);
}

// Passes over the leading fields of a record without leader, through the
// field terminator that ends them. False when no terminator comes within
// the longest record; an input that ends or fails first leaves the stream
// failed, as ReadOneByte does, and is reported with the record. The bytes
// the buffer holds are searched in place, and only an empty buffer is
// refilled by reading a byte: against a byte a call this takes 1.6% off the
// CPU time of a 600-transfer catalogue at -j 1.
bool skip_leading_fields(std::istream &file) {
  std::streambuf &buffer = *file.rdbuf();
  std::size_t scanned = 0;
  while (scanned < iso8211::longest_record && file.good()) {
    const std::size_t held = GetArea::count(buffer);
    if (held == 0) {
      ++scanned;
      if (valdoren::ReadOneByte(file) == 0x1E)
        return true;
      continue;
    }
    const std::size_t left = iso8211::longest_record - scanned;
    const std::size_t n = held < left ? held : left;
    const char *from = GetArea::next(buffer);
    const auto *end = static_cast<const char *>(std::memchr(from, 0x1E, n));
    const std::size_t passed =
        end ? static_cast<std::size_t>(end - from) + 1 : n;
    GetArea::pass(buffer, passed);
    scanned += passed;
    if (end)
      return true;
  }
  return !file.good();
}

// Turns `cells` cells of two bytes each, high byte first, from `bytes` into
// elevations in `row` (which `bytes` may be), whatever the machine's order,
// and folds the valid ones (above -1000) into the extremes. One pass does
// both, without a branch per cell so that the compiler runs it on vectors.
//
// The lowest valid cell is found as the lowest key: a cell e keyed as
// e + key_shift in 16 bits with the wrap sends the valid cells (-999 to
// 32767) to -32768 to 998 in their order and every invalid one to 999 or
// more. The highest is taken over all cells from -1000 up, which no invalid
// cell passes.
void decode_and_fold(const unsigned char *bytes, std::int16_t *row,
                     std::int16_t cells, std::int16_t &lowest,
                     std::int16_t &highest) {
  // lowest_valid_elevation + key_shift = 2^15; the highest valid cell,
  // 32767, then keys as 32767 + key_shift - 2^16.
  constexpr auto key_shift =
      static_cast<std::uint16_t>(32768 - lowest_valid_elevation);
  constexpr auto last_valid_key =
      static_cast<std::int16_t>(32767 + key_shift - 65536);
  std::int16_t low_key = 32767;
  std::int16_t high = lowest_invalid;
  const std::size_t n = static_cast<std::size_t>(cells);
  // The two bytes taken as one 16-bit value and turned round where the
  // machine keeps the low byte first: the compiler sees a load and a
  // rotation per cell, where the two bytes taken apart cost it a shuffle.
  const bool low_byte_first = machine_low_byte_first();
  for (std::size_t k = 0; k < n; ++k) {
    std::uint16_t bits;
    std::memcpy(&bits, bytes + 2 * k, 2);
    if (low_byte_first)
      bits = static_cast<std::uint16_t>(bits << 8 | bits >> 8);
    const auto cell = static_cast<std::int16_t>(bits);
    row[k] = cell;
    const auto key = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(cell) + key_shift));
    low_key = key < low_key ? key : low_key;
    high = cell > high ? cell : high;
  }
  if (low_key <= last_valid_key) {
    const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(low_key) - key_shift));
    if (low <= lowest)
      lowest = low;
  }
  if (high > lowest_invalid && high >= highest)
    highest = high;
}

// Reads a record's `cells` cells of two bytes each, keeping the first
// `stored` in `row` as elevations and folding them into the extremes (see
// decode_and_fold). `high` and `low` end as the bytes of the record's last
// cell. When the stream's buffer holds the kept cells they are turned from
// where they lie. Otherwise they are copied into the row, whose bytes start
// as 0xFF, so a record cut among its cells leaves 0xFF for every byte that
// never came, as a byte-at-a-time reading would, and turned in place.
// Against copying every row first, the cells taken in place (with the 16-bit
// loads of decode_and_fold) take get_data and its passes from 7.7% to 5.5%
// of the samples of a 600-transfer catalogue at -j 1, and 3.5% off its CPU
// time.
void read_cells(std::istream &file, std::int16_t *row, std::int16_t stored,
                std::int16_t cells, valdoren::BYTE &high, valdoren::BYTE &low,
                std::int16_t &lowest, std::int16_t &highest) {
  const std::size_t kept = 2 * static_cast<std::size_t>(stored);
  std::streambuf &buffer = *file.rdbuf();
  char last[2] = {'\xFF', '\xFF'};
  if (kept > 0 && file.good() && GetArea::count(buffer) >= kept) {
    const char *from = GetArea::next(buffer);
    decode_and_fold(reinterpret_cast<const unsigned char *>(from), row, stored,
                    lowest, highest);
    std::memcpy(last, from + kept - 2, 2);
    GetArea::pass(buffer, kept);
  } else {
    char *const bytes = reinterpret_cast<char *>(row);
    std::memset(bytes, 0xFF, kept);
    read_bytes(file, bytes, static_cast<std::streamsize>(kept));
    if (kept > 0)
      std::memcpy(last, bytes + kept - 2, 2);
    decode_and_fold(reinterpret_cast<const unsigned char *>(bytes), row, stored,
                    lowest, highest);
  }
  // Cells past the row are read and dropped, so the next record stays in
  // step.
  char dropped[512];
  for (std::size_t left = 2 * static_cast<std::size_t>(cells - stored);
       left > 0;) {
    const std::size_t n = left < sizeof dropped ? left : sizeof dropped;
    std::memset(dropped, 0xFF, n);
    read_bytes(file, dropped, static_cast<std::streamsize>(n));
    std::memcpy(last, dropped + n - 2, 2);
    left -= n;
  }
  high = static_cast<valdoren::BYTE>(last[0]);
  low = static_cast<valdoren::BYTE>(last[1]);
}

} // namespace

void valdoren::get_data(std::int16_t row) {
  std::istream &in = *input_;
  const int record = row + 1;
  LeaderBytes leader;
  leader.read(in, 0, identifier_bytes_read);
  const std::int32_t length = leader_number(leader.parts().record_length);
  leader_id = static_cast<BYTE>(leader.parts().id);
  const bool has_leader = leader_id == 'D' || leader_id == 'R';
  record_bytes = has_leader ? checked_length(length, reading_,
                                             "record length of data record " +
                                                 std::to_string(record))
                            : low16(length);

  if (has_leader) {
    leader.read(in, identifier_bytes_read, leader_bytes_read);
    data_pointer =
        checked_length(leader_number(leader.parts().base_address), reading_,
                       "base address of data record " + std::to_string(record));
    const bool repeating = leader_id == 'R';
    const EntryWidths widths =
        to_last_entry(in, leader, data_pointer, repeating);
    data_elements = cells_in_field(checked_length(
        read_decimal_field(in, widths.length - 1), reading_,
        "field length of data record " + std::to_string(record)));
    // An 'R' record's position is read together with the directory's
    // terminator after it, at which the number ends.
    data_offset = checked_length(
        read_decimal_field(in,
                           repeating ? widths.position : widths.position - 1),
        reading_, "field position of data record " + std::to_string(record));
    if (repeating) {
      // The position's last character was the directory's terminator.
      strip(in, static_cast<std::int16_t>(data_offset - 1));
      tempchar = ReadOneByte(in);
    } else {
      strip(in, static_cast<std::int16_t>(data_offset + 1));
    }
    have_cell_count_ = true;
  } else {
    if (!have_cell_count_ && in.good())
      fatal(reading_, "data record " + std::to_string(record) +
                          " has no leader and follows no 'D' or 'R' record");
    ReadOneByte(in);
    if (!skip_leading_fields(in))
      fatal(reading_, "data record " + std::to_string(record) +
                          " has no field terminator before its cells");
  }

  std::int16_t *cells = raw_array[row];
  const std::int16_t count = data_elements > 0 ? data_elements : 0;
  const std::int16_t stored = count < ncols ? count : ncols;
  if (count > 0) {
    read_cells(in, cells, stored, count, highByte, lowByte, min_elevation,
               max_elevation);
    elevation_value =
        static_cast<std::int16_t>(LittleEndian(highByte, lowByte));
  }
  for (std::int16_t j = stored; j < ncols; ++j)
    cells[j] = no_data;
  tempchar = ReadOneByte(in);

  if (!in.good())
    fatal(reading_, std::string(in.bad() ? "read error" : "CEL0 module ends") +
                        " in data record " + std::to_string(record) + " of " +
                        std::to_string(nrows) + " (one record per raster row)");
}

void valdoren::read_cel0_rows(const char *shown) {
  reading_ = shown;
  row_index = 0;
  while (row_index < nrows) {
    get_data(row_index);
    row_index = static_cast<std::int16_t>(row_index + 1);
  }
  close_input();
  console_.write("\nmax_elevation is:  " + std::to_string(max_elevation) +
                 "\nmin_elevation is:  " + std::to_string(min_elevation) +
                 "\n\n");
}
