#include "iso8211/field_defn.h"

namespace iso8211 {

namespace {

constexpr char unit_terminator = 0x1f;
// No subfield is wider than a record can be.
constexpr std::size_t widest = 99999;

std::string shown(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits at `at`, moved past; 0 when there are none. Never above `widest`.
std::size_t read_count(std::string_view s, std::size_t &at) {
  std::size_t n = 0;
  const std::size_t from = at;
  while (at < s.size() && is_digit(s[at])) {
    n = n * 10 + static_cast<std::size_t>(s[at] - '0');
    if (n > widest)
      throw Fault(Fault::Format,
                  "a count in the format controls is above 99999");
    ++at;
  }
  return at == from ? 0 : n;
}

std::vector<std::string> split(std::string_view s, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = s.find(at, from);
    parts.emplace_back(s.substr(from, end - from));
    if (end == std::string_view::npos)
      return parts;
    from = end + 1;
  }
}

} // namespace

std::vector<SubfieldDefn> parse_format_controls(std::string_view controls,
                                                std::size_t most) {
  if (controls.size() < 2 || controls.front() != '(' || controls.back() != ')')
    throw Fault(Fault::Format, "format controls " + shown(controls) +
                                   " are not in parentheses");
  const std::string_view inner = controls.substr(1, controls.size() - 2);
  std::vector<SubfieldDefn> formats;
  std::size_t at = 0;
  while (at < inner.size()) {
    std::size_t repeat = read_count(inner, at);
    if (repeat == 0)
      repeat = 1;
    if (at == inner.size())
      throw Fault(Fault::Format, "format controls " + shown(controls) +
                                     " end after a repeat count");
    SubfieldDefn f;
    f.type = inner[at++];
    if (f.type == '(')
      throw Fault(Fault::Format,
                  "format controls " + shown(controls) +
                      " hold a group within a group, which is not read");
    if (f.type != 'A' && f.type != 'I' && f.type != 'R' && f.type != 'S' &&
        f.type != 'C' && f.type != 'B')
      throw Fault(Fault::Format, "format controls " + shown(controls) +
                                     " hold an unknown format '" +
                                     std::string(1, f.type) + "'");
    if (at < inner.size() && inner[at] == '(') {
      ++at;
      f.width = read_count(inner, at);
      if (f.width == 0 || at == inner.size() || inner[at] != ')')
        throw Fault(Fault::Format,
                    "format controls " + shown(controls) +
                        " hold a width that is not a positive number");
      ++at;
    }
    if (f.type == 'B') {
      // Bits, high byte first: whole bytes of at most 32 bits.
      if (f.width == 0 || f.width % 8 != 0 || f.width > 32)
        throw Fault(Fault::Format,
                    "format controls " + shown(controls) +
                        " hold a binary width other than 8, 16, 24 or "
                        "32 bits");
      f.width /= 8;
    }
    if (at < inner.size()) {
      if (inner[at] != ',')
        throw Fault(Fault::Format, "format controls " + shown(controls) +
                                       " have no comma between two formats");
      ++at;
      if (at == inner.size())
        throw Fault(Fault::Format,
                    "format controls " + shown(controls) + " end in a comma");
    }
    if (repeat > most - formats.size())
      throw Fault(Fault::Format,
                  "format controls " + shown(controls) +
                      " give more formats than there are subfields");
    formats.insert(formats.end(), repeat, f);
  }
  return formats;
}

FieldDefn parse_field_defn(const std::string &tag, std::string_view bytes,
                           std::size_t control_length) {
  FieldDefn d;
  d.tag = tag;
  if (bytes.size() < control_length)
    throw Fault(Fault::Format, "the description of field " + tag +
                                   " is shorter than its field controls");
  if (control_length >= 2) {
    d.structure = bytes[0];
    d.data_type = bytes[1];
  }
  const std::vector<std::string> parts =
      split(bytes.substr(control_length), unit_terminator);
  if (parts.size() > 3)
    throw Fault(Fault::Format, "the description of field " + tag +
                                   " has more than name, labels and formats");
  d.name = parts[0];
  const std::string labels = parts.size() > 1 ? parts[1] : "";
  const std::string controls = parts.size() > 2 ? parts[2] : "";
  if (labels.empty() && controls.empty())
    return d;
  std::string_view names = labels;
  if (!names.empty() && names.front() == '*') {
    d.repeating = true;
    names.remove_prefix(1);
  }
  const std::vector<std::string> label_list = split(names, '!');
  for (const std::string &l : label_list)
    if (l.empty())
      throw Fault(Fault::Format, "field " + tag +
                                     " has an empty subfield label in " +
                                     shown(labels));
  d.subfields = parse_format_controls(controls, label_list.size());
  if (d.subfields.size() != label_list.size())
    throw Fault(Fault::Format,
                "field " + tag + " has " + std::to_string(label_list.size()) +
                    " subfield labels but " +
                    std::to_string(d.subfields.size()) + " formats");
  for (std::size_t i = 0; i < label_list.size(); ++i)
    d.subfields[i].label = label_list[i];
  return d;
}

} // namespace iso8211
