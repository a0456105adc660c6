// An ISO 8211 record: the 24-byte leader, the directory in the widths of the
// leader's entry map, and the fields it points to.
#ifndef VALDOREN_ISO8211_RECORD_H
#define VALDOREN_ISO8211_RECORD_H

#include "iso8211/field_defn.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iso8211 {

constexpr std::size_t leader_size = 24;

// No record is longer than its leader's five digits of length allow, and
// no subfield either.
constexpr std::size_t longest_record = 99999;

// The leader's 24 bytes taken apart where its parts stand, each number as
// the characters that write it. Each reader reads those numbers by its own
// rule: this library only as digits (parse_leader), the cell reader as the
// converter's decimal fields.
struct LeaderParts {
  std::string_view record_length;  // bytes 0-4
  char id = ' ';                   // byte 6
  std::string_view control_length; // bytes 10-11, the DDR's
  std::string_view base_address;   // bytes 12-16
  // The entry map (bytes 20, 21 and 23): the widths of a directory entry's
  // field length, field position and tag, each a digit 1 to 9, or 0 where
  // the byte is no such digit.
  std::size_t length_width = 0, position_width = 0, tag_width = 0;
};
// `bytes` holds at least leader_size of them. Here, where the cell reader
// sees it whole: it takes a leader apart for every row.
inline LeaderParts leader_parts(std::string_view bytes) {
  const auto width = [](char c) {
    return c >= '1' && c <= '9' ? static_cast<std::size_t>(c - '0')
                                : std::size_t{0};
  };
  LeaderParts p;
  p.record_length = bytes.substr(0, 5);
  p.id = bytes[6];
  p.control_length = bytes.substr(10, 2);
  p.base_address = bytes.substr(12, 5);
  p.length_width = width(bytes[20]);
  p.position_width = width(bytes[21]);
  p.tag_width = width(bytes[23]);
  return p;
}

struct Leader {
  std::size_t record_length = 0;
  char id = ' ';                  // 'L' in the DDR, 'D' or 'R' after it
  std::size_t control_length = 0; // of each field description (DDR only)
  std::size_t base_address = 0;   // where the field area starts
  std::size_t length_width = 0;   // the entry map: digits of a field length
  std::size_t position_width = 0; // ... of a field position
  std::size_t tag_width = 0;      // ... of a tag
};

// The leader at the start of `bytes` (at least leader_size of them). Throws
// Fault (Format).
Leader parse_leader(std::string_view bytes, bool is_ddr);

// A field of a record: its tag and bytes (without the field terminator),
// both in the record's bytes.
struct RawField {
  std::string_view tag;
  std::string_view bytes;
};

// The fields of a whole record, as its directory places them. Every field
// lies within the record and ends with a field terminator. Throws
// Fault (Format).
std::vector<RawField> split_fields(std::string_view record,
                                   const Leader &leader);
// The same into `fields`, which it empties first.
void split_fields(std::string_view record, const Leader &leader,
                  std::vector<RawField> &fields);

// The bytes of the field tagged `tag`, without a final field terminator,
// found as far as the way to them holds: the leader's base address and entry
// map (none of its other numbers), the directory's entries up to that
// field's, the first before an entry that opens with a field terminator.
// None when those cannot be read or the tag is not among them.
std::optional<std::string_view> locate_field(std::string_view record,
                                             std::string_view tag);

// One subfield's value: the characters of an A, I, R, S or C subfield, or
// the number of a B one (signed, high byte first).
struct Subfield {
  const SubfieldDefn *defn = nullptr;
  std::string text;
  std::int64_t binary = 0;
};

struct Field {
  const FieldDefn *defn = nullptr;
  std::string raw;                 // the bytes, for a field without subfields
  std::vector<Subfield> subfields; // in order; a repeating group repeats
  // The first subfield of that label, or null.
  const Subfield *find(std::string_view label) const;
};

// Splits a field's bytes into subfields as its description says: by unit
// terminator, or by the fixed widths of the formats. Throws a Fault (Format).
Field decode_field(const FieldDefn &defn, std::string_view bytes);

struct Record {
  char id = ' ';
  std::vector<Field> fields;
  // The first field with that tag, or null.
  const Field *find(std::string_view tag) const;
};

} // namespace iso8211

#endif
