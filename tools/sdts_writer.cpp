/*
 * Builds ISO 8211 modules as byte strings in memory and saves them with a separate call. Module
 * builders turn their arguments into tagged fields; build() then measures those fields, writes the
 * directory and puts a leader in front. A module is a descriptive record followed by its data
 * records, so the functions append in exactly that order. Sizes and positions are fixed-width
 * decimal text, and a number too wide for its slot ends the build with std::length_error rather
 * than shifting the bytes after it. Nothing is shared between calls.
 */
#include "sdts_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace sdts_writer {

namespace {

// Pads with zeros on the left: digits(42, 5) gives "00042". Throwing on overflow keeps every later
// offset valid, since readers locate directory entries by fixed widths.
std::string digits(long value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) > width)
    throw std::length_error("value " + text + " does not fit " +
                            std::to_string(width) + " digits");
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// Leader: record length, interchange level, leader identifier, inline code
// extension, version, application indicator, field control length, base
// address, extended character set, entry map.
std::string leader(long length, char leader_id, long base, int length_digits,
                   int position_digits, bool descriptive) {
  // The pieces must add up to 24 bytes, because build() adds a literal 24 to get the base address.
  // In a data record the descriptive items stay as blanks of the same width.
  std::string l;
  l += digits(length, 5);
  l += descriptive ? '2' : ' ';
  l += leader_id;
  l += descriptive ? 'E' : ' ';
  l += descriptive ? '1' : ' ';
  l += ' ';
  l += descriptive ? "06" : "  ";
  l += digits(base, 5);
  l += descriptive ? " ! " : "   ";
  // Both widths must be single digits, or the leader would grow past 24 bytes. The closing '4' is
  // the tag width, so each Field tag must have four characters.
  l += std::to_string(length_digits);
  l += std::to_string(position_digits);
  l += '0';
  l += '4';
  return l;
}

std::string build(char leader_id, const std::vector<Field> &fields,
                  int length_digits, int position_digits, bool descriptive) {
  std::string directory;
  std::string area;
  for (const Field &f : fields) {
    directory += f.tag;
    directory += digits(static_cast<long>(f.data.size()), length_digits);
    // The position is the area's size before this field is appended, so it counts from the base
    // address, not from the start of the record.
    directory += digits(static_cast<long>(area.size()), position_digits);
    area += f.data;
  }
  directory += field_terminator;
  // The base counts the directory's terminator too. A 103-cell row in an 'R' record has three
  // 9-byte entries and a terminator, so base is 24 + 28 = 52; its fields take 8 + 20 + 207 bytes,
  // giving a length of 287.
  const long base = 24 + static_cast<long>(directory.size());
  const long length = base + static_cast<long>(area.size());
  return leader(length, leader_id, base, length_digits, position_digits,
                descriptive) +
         directory + area;
}

// Ends each value with a unit terminator, then turns the last one into the field terminator. An
// empty value still keeps its place between two terminators. The list must hold at least one
// value, as back() needs a non-empty string.
std::string subfields(const std::vector<std::string> &values) {
  std::string s;
  for (const std::string &v : values)
    s += v + unit_terminator;
  s.back() = field_terminator;
  return s;
}

} // namespace

std::string record(char leader_id, const std::vector<Field> &fields,
                   int length_digits, int position_digits) {
  return build(leader_id, fields, length_digits, position_digits, false);
}

std::string field_area(const std::vector<Field> &fields) {
  std::string area;
  for (const Field &f : fields)
    area += f.data;
  return area;
}

std::string ldef_module(int rows, int columns) {
  // The subfields and the directory sizes of a USGS LDEF module, so that
  // other SDTS readers take it too. The reader finds the counts by position:
  // the DDR's title is padded until the row count stands at byte 267.
  const std::string ut(1, unit_terminator);
  const std::string ft(1, field_terminator);
  const std::string data =
      build('D',
            {{"0001", "0000001" + ft},
             {"LDEF", subfields({"LDEF", "1", "CEL0", "ELEVATION", "V",
                                 std::to_string(rows), std::to_string(columns),
                                 "1", "1", "0", "0", "CE"})}},
            2, 1, false);
  const std::string before_rows =
      "LDEF" + ut + "1" + ut + "CEL0" + ut + "ELEVATION" + ut + "V" + ut;
  // The search can't stop at the LDEF tag in the directory, which is followed by digits and not by
  // a unit terminator. The offset is 71 whatever the counts are: 39 bytes of leader and directory,
  // 8 of record ID, 24 of earlier subfields.
  const std::size_t rows_in_record =
      data.find(before_rows) + before_rows.size();

  auto ddr = [&](const std::string &title) {
    return build(
        'L',
        {{"0000", "0000;&" + title + ft},
         {"0001", "0100;&RECORD ID" + ut + ut + ft},
         {"LDEF", "1600;&LAYER DEFINITION" + ut +
                      "MODN!RCID!CMNM!LLBL!CODE!NROW!NCOL!SORI!SOCI!RWOO!CLOO!"
                      "INTR" +
                      ut + "(A,I,3A,6I,A)" + ft}},
        2, 2, true);
  };
  std::string title = "LAYER DEFINITION MODULE";
  // Each space added to the title lengthens the DDR by exactly one byte, as the directory widths
  // are fixed. Unpadded, the DDR has 194 bytes, so the row count would stand at 194 + 71 = 265 and
  // two spaces are added. Changing a label or format here changes the padding.
  std::size_t at = ddr(title).size() + rows_in_record;
  // Without this check the unsigned 267 - at would wrap round to a huge count.
  if (at > 267)
    throw std::length_error("LDEF layout leaves no room before byte 267");
  title.append(267 - at, ' ');
  return ddr(title) + data;
}

// The asterisk before ELEVATION marks a repeating subfield, so the column count is not declared
// here and one DDR serves rows of different widths.
std::string cel0_ddr(const std::string &cell_format) {
  const std::string ut(1, unit_terminator);
  return build(
      'L',
      {{"0000", "0000;&CELL VALUES MODULE" + std::string(1, field_terminator)},
       {"0001", "0100;&RECORD ID" + ut + ut + field_terminator},
       {"CELL", "1600;&CELL ADDRESS" + ut + "MODN!RCID!ROWI!COLI" + ut +
                    "(A(4),3I(5))" + field_terminator},
       {"CVLS", "2600;&CELL VALUES" + ut + "*ELEVATION" + ut + cell_format +
                    field_terminator}},
      3, 4, true);
}

namespace {

// A row's fields, its CVLS holding the cells' bytes as stored.
std::vector<Field> cell_fields(int row, std::string values) {
  // Cell bytes can equal a terminator: a cell of 30 is stored as 00 1E. The end of this field is
  // therefore known from its directory length, not by looking for the terminator.
  values += field_terminator;
  return {{"0001", digits(row, 7) + field_terminator},
          {"CELL", "CEL0" + digits(row, 5) + digits(row, 5) + digits(1, 5) +
                       field_terminator},
          {"CVLS", std::move(values)}};
}

// The cell module: `ddr`, then a record for each of `count` rows, whose
// stored cells `values(i)` gives, arranged as `layout` says.
std::string
cel0_records(std::string out, std::size_t count, Layout layout,
             int length_digits,
             const std::function<std::string(std::size_t)> &values) {
  // Index of the 'R' record. For AllD it equals count and is never reached; for 141 rows in the
  // mixed layout it is 70, giving 70 'D' records, one 'R' and 70 without leader. No rows leave
  // just the DDR.
  const std::size_t first_r = layout == Layout::AllD        ? count
                              : layout == Layout::RThenBare ? 0
                                                            : count / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const auto fields = cell_fields(static_cast<int>(i + 1), values(i));
    if (i < first_r)
      out += record('D', fields, length_digits, 3);
    else if (i == first_r)
      out += record('R', fields, length_digits, 2);
    else
      out += field_area(fields);
  }
  return out;
}

// 16-bit cells, high byte first.
std::string int16_bytes(const std::vector<std::int16_t> &cells) {
  std::string values;
  // The extra byte leaves room for the terminator that cell_fields() appends.
  values.reserve(cells.size() * 2 + 1);
  for (std::int16_t v : cells) {
    // Going through unsigned makes the shift independent of the sign: -32766 becomes 0x8002 and is
    // stored as 80 02.
    const auto u = static_cast<std::uint16_t>(v);
    values += static_cast<char>(u >> 8);
    values += static_cast<char>(u & 0xff);
  }
  return values;
}

} // namespace

std::vector<Field> row_fields(int row, const std::vector<std::int16_t> &cells) {
  return cell_fields(row, int16_bytes(cells));
}

// With three length digits a row can hold 499 cells, whose field takes 2 * 499 + 1 = 999 bytes;
// 500 cells need 1001 and make digits() throw.
std::string cel0_module(const std::vector<std::vector<std::int16_t>> &rows,
                        Layout layout, int length_digits) {
  return cel0_records(cel0_ddr(), rows.size(), layout, length_digits,
                      [&](std::size_t i) { return int16_bytes(rows[i]); });
}

std::string cel0_float_module(const std::vector<std::vector<float>> &rows,
                              Layout layout, int length_digits) {
  // IEEE single, high byte first, whatever this machine's order.
  return cel0_records(cel0_ddr("(B(32))"), rows.size(), layout, length_digits,
                      [&](std::size_t i) {
                        std::string values;
                        for (const float v : rows[i]) {
                          std::uint32_t u;
                          // Copies the bit pattern without converting the value; the shifts then
                          // fix the byte order. 1.0f is 0x3F800000 and is stored as 3F 80 00 00.
                          std::memcpy(&u, &v, sizeof u);
                          for (int shift = 24; shift >= 0; shift -= 8)
                            values += static_cast<char>((u >> shift) & 0xff);
                        }
                        return values;
                      });
}

namespace {

// A module of one kind of field, `tag`, whose subfields are `labels` in
// `formats`, with one data record for each of `rows`.
std::string simple_module(const std::string &title, const std::string &tag,
                          const std::string &name, const std::string &labels,
                          const std::string &formats,
                          const std::vector<std::vector<std::string>> &rows) {
  const std::string ut(1, unit_terminator);
  const std::string ft(1, field_terminator);
  std::string out =
      build('L',
            {{"0000", "0000;&" + title + ft},
             {"0001", "0100;&DDF RECORD IDENTIFIER" + ut + ut + ft},
             {tag, "1600;&" + name + ut + labels + ut + formats + ft}},
            3, 4, true);
  // Record IDs count from 1. Each inner row must give its values in the order of `labels`, one for
  // each, because subfields are told apart by position alone.
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += record('D',
                  {{"0001", digits(static_cast<long>(i + 1), 7) + ft},
                   {tag, subfields(rows[i])}},
                  3, 4);
  return out;
}

} // namespace

std::string ddsh_module(const std::string &format, const std::string &unit,
                        const std::string &precision) {
  return simple_module("DDSH.DDF", "DDSH", "Data Dictionary/Schema",
                       "MODN!RCID!NAME!TYPE!ATLB!AUTH!FMT!UNIT!PREC",
                       "(A,I,6A,R)",
                       {{"DDSH", "1", "CEL0", "CELL", "ELEVATION", "USGS/NMD",
                         format, unit, precision}});
}

// `unit` goes into the MIN record only; the void and fill records leave that subfield empty but
// present, so the later ones keep their places.
std::string ddom_module(const std::string &void_value,
                        const std::string &fill_value,
                        const std::string &unit) {
  return simple_module(
      "DDOM.DDF", "DDOM", "Data Dictionary/Domain",
      "MODN!RCID!ATLB!AUTH!ATYP!ADVF!ADMU!RAVA!DVAL!DVDF", "(A,I,6A,I,A)",
      {{"DDOM", "1", "ELEVATION", "USGS/NMD", "INTEGER", "I", "", "VALUE",
        void_value, "Void area in DEM"},
       {"DDOM", "2", "ELEVATION", "USGS/NMD", "INTEGER", "I", "", "VALUE",
        fill_value, "Fill Value used to make the DEM a rectangle"},
       {"DDOM", "3", "ELEVATION", "USGS/NMD", "INTEGER", "I", unit, "MIN", "0",
        "Minimum elevation of the DEM"}});
}

std::string iden_module(const std::string &title, const std::string &map_date,
                        const std::string &creation_date) {
  return simple_module(
      "IDEN.DDF", "IDEN", "Identification",
      "MODN!RCID!STID!STVS!DOCU!PRID!PDOC!PRVS!TITL!DAID!DAST!MPDT!DCDT",
      "(A,I,11A)",
      {{"IDEN", "1", "SPATIAL DATA TRANSFER STANDARD", "1998 JUNE 9",
        "ANSI NCITS 320-1998", "SRPE: SDTS RASTER PROFILE and EXTENSIONS",
        "FGDC-STD-002.5", "1998", title, "TEST QUAD", "DEM", map_date,
        creation_date}});
}

// Binary mode keeps bytes equal to a newline from being translated on Windows. An existing file is
// emptied on opening, so its old contents are lost even if writing then fails.
bool write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so it must come before the test: a write error may show up only
  // here. A failed open also leaves the stream failed and returns false.
  out.close();
  return !out.fail();
}

} // namespace sdts_writer
