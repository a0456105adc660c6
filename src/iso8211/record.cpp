/*
 * Takes apart one record held in memory. parse_leader checks the leader, split_fields follows the
 * directory to cut out the fields, and decode_field divides one field's bytes by its description.
 * split_fields indexes the record on the strength of parse_leader's checks, so its leader has to
 * come from there and the record has to be as long as that leader says. locate_field goes its own
 * way to a single field, with looser checks and an empty result instead of a fault. Splitting
 * gives views of the record, while decoding copies the values.
 */
#include "iso8211/record.h"

#include <algorithm>

namespace iso8211 {

namespace {

constexpr char unit_terminator = 0x1f;
constexpr char field_terminator = 0x1e;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A fixed run of decimal digits, as the leader and the directory hold them.
bool digits(std::string_view s, std::size_t &value) {
  if (s.empty())
    return false;
  value = 0;
  for (char c : s) {
    if (!is_digit(c))
      return false;
    // There is no overflow test because the callers pass nine digits at most: up to five from the
    // leader, and one to nine from an entry.
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

std::size_t given_width(std::size_t width, const char *what) {
  // leader_parts gives 0 for '0' and for any character that is no digit, so one test covers both.
  // Past it each width is at least 1, which also keeps split_fields from dividing by an entry size
  // of 0.
  if (width == 0)
    throw Fault(Fault::Format, std::string("the leader's entry map gives no ") +
                                   what + " (a digit 1 to 9)");
  return width;
}

struct Entry {
  std::string_view tag;
  std::size_t length = 0, position = 0;
};

// The directory entry at `at`; false when its length or position is not
// digits.
bool read_entry(std::string_view record, const Leader &leader, std::size_t at,
                Entry &entry) {
  // The tag is set before the numbers are read, so that a fault about them can name the field.
  // With widths of 4, 3 and 4, "00010170000" is tag 0001, length 17, position 0.
  entry.tag = record.substr(at, leader.tag_width);
  at += leader.tag_width;
  return digits(record.substr(at, leader.length_width), entry.length) &&
         digits(record.substr(at + leader.length_width, leader.position_width),
                entry.position);
}

std::int64_t big_endian(std::string_view bytes) {
  std::uint64_t v = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being extended with ones where char is
  // signed.
  for (char c : bytes)
    v = v << 8 | static_cast<unsigned char>(c);
  const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
  // `bytes` must not be empty, or the shift would be out of range. For FF FE, v is 65534 and sign
  // 32768; v ^ sign is 32766, and less 32768 that is -2.
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  // Two's complement of that width.
  return static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
}

} // namespace

Leader parse_leader(std::string_view bytes, bool is_ddr) {
  const LeaderParts p = leader_parts(bytes);
  Leader l;
  if (!digits(p.record_length, l.record_length))
    throw Fault(Fault::Format, "the leader's record length is not five digits");
  // At least one byte has to follow the leader; Module relies on this to read a rest that is not
  // empty.
  if (l.record_length <= leader_size)
    throw Fault(Fault::Format, "the leader's record length " +
                                   std::to_string(l.record_length) +
                                   " leaves no room for a directory");
  l.id = p.id;
  if (is_ddr ? l.id != 'L' : l.id != 'D' && l.id != 'R')
    throw Fault(Fault::Format,
                std::string("the leader identifier is '") + l.id +
                    (is_ddr ? "', not 'L'" : "', not 'D' or 'R'"));
  // In a data record these two characters are not looked at and the length stays 0.
  if (is_ddr && !digits(p.control_length, l.control_length))
    throw Fault(Fault::Format,
                "the leader's field control length is not two digits");
  if (!digits(p.base_address, l.base_address))
    throw Fault(Fault::Format, "the leader's base address is not five digits");
  // The smallest base address is 25, where byte 24 is the directory's terminator and there are no
  // entries. It may equal the record length, which leaves an empty field area.
  if (l.base_address <= leader_size || l.base_address > l.record_length)
    throw Fault(Fault::Format, "the leader's base address " +
                                   std::to_string(l.base_address) +
                                   " lies outside the record of " +
                                   std::to_string(l.record_length) + " bytes");
  l.length_width = given_width(p.length_width, "field length width");
  l.position_width = given_width(p.position_width, "field position width");
  l.tag_width = given_width(p.tag_width, "tag width");
  return l;
}

std::vector<RawField> split_fields(std::string_view record,
                                   const Leader &leader) {
  std::vector<RawField> fields;
  split_fields(record, leader, fields);
  return fields;
}

void split_fields(std::string_view record, const Leader &leader,
                  std::vector<RawField> &fields) {
  fields.clear();
  // The directory runs from the leader to its terminator just before the
  // field area.
  if (record[leader.base_address - 1] != field_terminator)
    throw Fault(Fault::Format,
                "the directory does not end with a field terminator");
  const std::size_t entry =
      leader.tag_width + leader.length_width + leader.position_width;
  // Neither the leader nor the terminator counts: a base address of 58 leaves 33 bytes, three
  // entries of 11. Being a whole multiple, it brings the loop below to stop exactly on the
  // terminator.
  const std::size_t directory = leader.base_address - 1 - leader_size;
  if (directory % entry != 0)
    throw Fault(Fault::Format, "the directory of " + std::to_string(directory) +
                                   " bytes is not a whole number of " +
                                   std::to_string(entry) + "-byte entries");
  const std::string_view area = record.substr(leader.base_address);
  fields.reserve(directory / entry);
  for (std::size_t at = leader_size; at < leader.base_address - 1;
       at += entry) {
    Entry e;
    const bool read = read_entry(record, leader, at, e);
    if (!read)
      throw Fault(Fault::Format,
                  "the directory entry of field " + std::string(e.tag) +
                      " holds a length or position that is not digits");
    // The position is tested first so that the subtraction cannot wrap. A length of 0 is refused
    // because the length includes the field terminator, which the next test looks for in the last
    // byte.
    if (e.length == 0 || e.position > area.size() ||
        e.length > area.size() - e.position)
      throw Fault(Fault::Format,
                  "field " + std::string(e.tag) + " (" +
                      std::to_string(e.length) + " bytes at " +
                      std::to_string(e.position) +
                      ") lies outside the record's field area of " +
                      std::to_string(area.size()) + " bytes");
    if (area[e.position + e.length - 1] != field_terminator)
      throw Fault(Fault::Format, "field " + std::string(e.tag) +
                                     " does not end with a field terminator");
    // The terminator is left off, so a field of length 1 has empty bytes.
    fields.push_back({e.tag, area.substr(e.position, e.length - 1)});
  }
}

std::optional<std::string_view> locate_field(std::string_view record,
                                             std::string_view tag) {
  if (record.size() < leader_size)
    return std::nullopt;
  const LeaderParts p = leader_parts(record);
  Leader l;
  l.length_width = p.length_width;
  l.position_width = p.position_width;
  l.tag_width = p.tag_width;
  // The base address has to lie within the record before anything is indexed by it, as the record
  // may be shorter than its leader says.
  if (!digits(p.base_address, l.base_address) || l.length_width == 0 ||
      l.position_width == 0 || l.tag_width == 0 ||
      l.base_address > record.size())
    return std::nullopt;
  const std::size_t entry = l.tag_width + l.length_width + l.position_width;
  // An entry has to end before the byte at base address - 1, the terminator's place. A field
  // terminator where a tag should start ends the directory early.
  for (std::size_t at = leader_size;
       at + entry < l.base_address && record[at] != field_terminator;
       at += entry) {
    Entry e;
    // An unreadable entry ends the search, even if the wanted tag would come after it.
    if (!read_entry(record, l, at, e))
      return std::nullopt;
    if (e.tag != tag)
      continue;
    const std::string_view area = record.substr(l.base_address);
    // Unlike in split_fields, a length of 0 passes and gives an empty field, and a missing
    // terminator is accepted below.
    if (e.position > area.size() || e.length > area.size() - e.position)
      return std::nullopt;
    std::string_view field = area.substr(e.position, e.length);
    if (!field.empty() && field.back() == field_terminator)
      field.remove_suffix(1);
    return field;
  }
  return std::nullopt;
}

namespace {

// The first of `items` whose name is `name`, or null.
template <typename T, typename Name>
const T *named(const std::vector<T> &items, std::string_view name,
               Name name_of) {
  for (const T &item : items)
    if (name_of(item) == name)
      return &item;
  return nullptr;
}

} // namespace

const Subfield *Field::find(std::string_view label) const {
  return named(subfields, label,
               [](const Subfield &s) { return s.defn->label; });
}

Field decode_field(const FieldDefn &defn, std::string_view bytes) {
  Field f;
  // Only the address is kept, so the description has to outlive the field.
  f.defn = &defn;
  if (defn.subfields.empty()) {
    f.raw = std::string(bytes);
    return f;
  }
  f.subfields.reserve(defn.subfields.size());
  std::size_t at = 0;
  // A group that repeats goes on while bytes are left; each pass takes at
  // least one byte, so it ends.
  do {
    // The first pass runs even on empty bytes: subfields without a width then come out as empty
    // text, while one with a width throws.
    for (const SubfieldDefn &s : defn.subfields) {
      Subfield v;
      v.defn = &s;
      if (s.width == 0) {
        const std::size_t end =
            std::min(bytes.find(unit_terminator, at), bytes.size());
        v.text = std::string(bytes.substr(at, end - at));
        // The terminator is stepped over if there is one, so the last subfield can do without: in
        // "AB", 0x1F, "C" the first ends at 2 and the second starts at 3 and runs to the end. At
        // the end `at` stays put, and further subfields without a width are empty.
        at = end < bytes.size() ? end + 1 : end;
      } else {
        // `at` does not pass the end, so the subtraction cannot wrap. No terminator is expected
        // after a fixed width; the next subfield starts right behind it.
        if (s.width > bytes.size() - at)
          throw Fault(Fault::Format,
                      "field " + std::string(defn.tag) +
                          " ends inside subfield " + std::string(s.label) +
                          " (" + std::to_string(s.width) +
                          (s.type == 'B' ? " bytes)" : " characters)"));
        const std::string_view value = bytes.substr(at, s.width);
        if (s.type == 'B')
          v.binary = big_endian(value);
        else
          v.text = std::string(value);
        at += s.width;
      }
      f.subfields.push_back(std::move(v));
    }
  } while (defn.repeating && at < bytes.size());
  // Bytes can be left only when the group does not repeat, since a repeating one loops until they
  // are used up: 16 bytes under two 4-byte subfields make two passes and four values.
  if (at < bytes.size())
    throw Fault(Fault::Format, "field " + std::string(defn.tag) + " has " +
                                   std::to_string(bytes.size() - at) +
                                   " bytes past its last subfield");
  return f;
}

const Field *Record::find(std::string_view tag) const {
  return named(fields, tag, [](const Field &f) { return f.defn->tag; });
}

} // namespace iso8211
