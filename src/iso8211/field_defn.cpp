/*
 * Turns the bytes of one field description into a FieldDefn. parse_field_defn takes off the field
 * controls, has split_description cut the rest at the unit terminators, counts the labels and asks
 * parse_format_controls for no more than that many formats, then pairs labels and formats by
 * position. Formats are read in two stages: Scanner lists what stands in the text and judges only
 * its shape, and parse_format_controls walks that list and throws the faults. The results are
 * views of the caller's bytes, which have to outlive them.
 */
#include "iso8211/field_defn.h"

#include "iso8211/record.h"

#include <algorithm>

namespace iso8211 {

namespace {

constexpr char unit_terminator = 0x1f;
// No subfield is wider than a record can be.
constexpr std::size_t widest = longest_record;

std::string shown(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at `at`, moved past.
ControlNumber read_number(std::string_view s, std::size_t &at) {
  ControlNumber n;
  // The value stops at `above` instead of overflowing: 999999999 is still exact, but a tenth digit
  // finds 100000000 or more and gives 1000000000, where it stays. The remaining digits are still
  // moved past and counted.
  for (; at < s.size() && is_digit(s[at]); ++at, ++n.digits)
    n.value = n.value >= ControlNumber::above / 10
                  ? ControlNumber::above
                  : n.value * 10 + static_cast<std::size_t>(s[at] - '0');
  return n;
}

// The label before the next '!' of `names` from `from`, moved past it.
std::string_view next_label(std::string_view names, std::size_t &from) {
  std::size_t end = from;
  while (end < names.size() && names[end] != '!')
    ++end;
  const std::string_view label = names.substr(from, end - from);
  // After the last label this is one past the end of `names`, where another substr would throw, so
  // the function is called once per label. With "AB!CD", `from` goes 0, 3, 6.
  from = end + 1;
  return label;
}

// Format controls read as nested groups of items.
class Scanner {
public:
  Scanner(std::string_view text, int deepest, std::vector<FormatItem> &items)
      : s_(text), deepest_(deepest), items_(items) {}

  // The second test refuses text after the outer group, as in "(A)B". The position is not set
  // back, so a Scanner serves for one call.
  bool whole() { return group(0) && at_ == s_.size(); }

private:
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // '(' item {',' item} ')', inside `open` groups.
  bool group(int open) {
    // The depth is tested before the '(' is taken. With `deepest` 1, an inner group is therefore
    // listed by item() and then stops the scan, which is how parse_format_controls gets to name it
    // in its fault.
    if (open == deepest_ || !take('('))
      return false;
    do {
      if (!item(open + 1))
        return false;
    } while (take(','));
    return take(')');
  }
  // [count] (group | letter ['(' width ')'])
  bool item(int depth) {
    // The item is listed on every path, also on those that return false, so the last item of a
    // failed scan shows the caller where and why it stopped.
    FormatItem it;
    it.depth = depth;
    it.count = read_number(s_, at_);
    it.at = at_;
    if (at_ == s_.size() || s_[at_] == ')' || s_[at_] == ',') {
      it.end = at_;
      items_.push_back(it);
      return false;
    }
    if (s_[at_] == '(') {
      it.kind = FormatItem::group;
      it.end = at_ + 1;
      items_.push_back(it);
      return group(depth);
    }
    it.kind = FormatItem::format;
    it.type = s_[at_++];
    if (take('(')) {
      it.width = read_number(s_, at_);
      // Without digits the ')' is not taken: in "(A())" the item ends just after the inner '('.
      it.width_form = it.width.digits > 0 && take(')')
                          ? FormatItem::width_given
                          : FormatItem::width_broken;
    }
    it.end = at_;
    items_.push_back(it);
    return it.width_form != FormatItem::width_broken;
  }

  std::string_view s_;
  int deepest_;
  std::vector<FormatItem> &items_;
  std::size_t at_ = 0;
};

} // namespace

DescriptionParts split_description(std::string_view text) {
  DescriptionParts p;
  std::string_view *const parts[] = {&p.name, &p.labels, &p.controls};
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find(unit_terminator, from);
    // A third terminator was found, so there is a fourth part even if nothing follows it. The
    // surplus text is dropped and the count alone reports it.
    if (p.count == 3) {
      p.count = 4;
      return p;
    }
    *parts[p.count++] = text.substr(from, end - from);
    if (end == std::string_view::npos)
      return p;
    from = end + 1;
  }
}

FormatScan scan_format_controls(std::string_view controls, int deepest) {
  FormatScan scan;
  // An item takes two characters or more but the last, as in "(A,I)".
  scan.items.reserve(controls.size() / 2 + 1);
  scan.whole = Scanner(controls, deepest, scan.items).whole();
  return scan;
}

std::vector<SubfieldDefn> parse_format_controls(std::string_view controls,
                                                std::size_t most) {
  // With both parentheses known to be there, `last` below cannot wrap and indexes a ')'.
  if (controls.size() < 2 || controls.front() != '(' || controls.back() != ')')
    throw Fault(Fault::Format, "format controls " + shown(controls) +
                                   " are not in parentheses");
  const FormatScan scan = scan_format_controls(controls, 1);
  const std::size_t last = controls.size() - 1; // the closing parenthesis
  std::vector<SubfieldDefn> formats;
  formats.reserve(std::min(most, widest));
  // A format is counted in once what follows it is known to be a comma and
  // more, or the end.
  SubfieldDefn pending;
  // 0 means that no format is pending, which holds only before the first one and just after
  // count_pending.
  std::size_t repeat = 0;
  const auto count_pending = [&] {
    // `formats` never outgrows `most`, so the subtraction cannot wrap. Testing before the insert
    // keeps a large repeat count from allocating: with `most` 3 and two formats held, "2R" is
    // refused as 2 > 1.
    if (repeat > most - formats.size())
      throw Fault(Fault::Format,
                  "format controls " + shown(controls) +
                      " give more formats than there are subfields");
    formats.insert(formats.end(), repeat, pending);
    repeat = 0;
  };
  for (const FormatItem &item : scan.items) {
    const bool at_end = item.kind == FormatItem::missing && item.at >= last;
    // Nothing stands before the closing parenthesis. With no format pending this is the first
    // item, so the text is "()"; otherwise a comma came before, as in "(A,)".
    if (at_end && item.count.digits == 0) {
      if (repeat == 0)
        return formats; // "()"
      throw Fault(Fault::Format,
                  "format controls " + shown(controls) + " end in a comma");
    }
    if (repeat > 0)
      count_pending();
    if (item.count.value > widest)
      throw Fault(Fault::Format, "a count in the format controls is above " +
                                     std::to_string(widest));
    // A count with nothing to repeat, as in "(3)" or "(A,3)".
    if (at_end)
      throw Fault(Fault::Format, "format controls " + shown(controls) +
                                     " end after a repeat count");
    if (item.kind == FormatItem::group)
      throw Fault(Fault::Format,
                  "format controls " + shown(controls) +
                      " hold a group within a group, which is not read");
    SubfieldDefn f;
    // A missing item has no letter, so the fault shows the character found in its place: ',' for
    // "(,A)".
    f.type = item.kind == FormatItem::missing ? controls[item.at] : item.type;
    if (item.kind == FormatItem::missing ||
        (f.type != 'A' && f.type != 'I' && f.type != 'R' && f.type != 'S' &&
         f.type != 'C' && f.type != 'B'))
      throw Fault(Fault::Format, "format controls " + shown(controls) +
                                     " hold an unknown format '" +
                                     std::string(1, f.type) + "'");
    // Without a width f.width stays 0, which decode_field takes as "up to the next unit
    // terminator".
    if (item.width_form != FormatItem::no_width) {
      if (item.width.value > widest)
        throw Fault(Fault::Format, "a count in the format controls is above " +
                                       std::to_string(widest));
      // A width closed by the last ')' leaves the controls unclosed.
      if (item.width_form == FormatItem::width_broken ||
          item.width.value == 0 || item.end == controls.size())
        throw Fault(Fault::Format,
                    "format controls " + shown(controls) +
                        " hold a width that is not a positive number");
      f.width = item.width.value;
    }
    // A B format has to give its width, since 0 is refused here. Bits become bytes, B(32) giving
    // 4, so big_endian gets one to four bytes.
    if (f.type == 'B') {
      // Bits, high byte first: whole bytes of at most 32 bits.
      if (f.width == 0 || f.width % 8 != 0 || f.width > 32)
        throw Fault(Fault::Format,
                    "format controls " + shown(controls) +
                        " hold a binary width other than 8, 16, 24 or "
                        "32 bits");
      f.width /= 8;
    }
    pending = f;
    // A count of 0 is taken like no count at all: one format.
    repeat = item.count.value == 0 ? 1 : item.count.value;
  }
  // Each listed item was good by itself but the scan stopped after the last, as in "(AI)", where
  // neither ',' nor ')' follows the A.
  if (!scan.whole)
    throw Fault(Fault::Format, "format controls " + shown(controls) +
                                   " have no comma between two formats");
  if (repeat > 0)
    count_pending();
  return formats;
}

FieldDefn parse_field_defn(std::string_view tag, std::string_view bytes,
                           std::size_t control_length) {
  FieldDefn d;
  d.tag = tag;
  if (bytes.size() < control_length)
    throw Fault(Fault::Format, "the description of field " + std::string(tag) +
                                   " is shorter than its field controls");
  // Only the first two control bytes are kept; with fewer, both members stay at '0'.
  if (control_length >= 2) {
    d.structure = bytes[0];
    d.data_type = bytes[1];
  }
  const DescriptionParts parts =
      split_description(bytes.substr(control_length));
  if (parts.count > 3)
    throw Fault(Fault::Format, "the description of field " + std::string(tag) +
                                   " has more than name, labels and formats");
  d.name = parts.name;
  const std::string_view labels = parts.labels;
  const std::string_view controls = parts.controls;
  // A description with only a name leaves `subfields` empty, and decode_field then keeps the
  // field's bytes whole.
  if (labels.empty() && controls.empty())
    return d;
  std::string_view names = labels;
  // "*YC!XC" gives a repeating group of the two labels YC and XC. The '*' has to go before the
  // labels are counted and checked.
  if (!names.empty() && names.front() == '*') {
    d.repeating = true;
    names.remove_prefix(1);
  }
  // The labels are read where they stand, counted first for the formats.
  // An empty one stands first, last or between two '!'.
  const std::size_t label_count =
      static_cast<std::size_t>(std::count(names.begin(), names.end(), '!')) + 1;
  if (names.empty() || names.front() == '!' || names.back() == '!' ||
      names.find("!!") != std::string_view::npos)
    throw Fault(Fault::Format, "field " + std::string(tag) +
                                   " has an empty subfield label in " +
                                   shown(labels));
  // The label count is passed as the limit, so too many formats throw in there and the test below
  // is left to catch too few.
  d.subfields = parse_format_controls(controls, label_count);
  if (d.subfields.size() != label_count)
    throw Fault(Fault::Format,
                "field " + std::string(tag) + " has " +
                    std::to_string(label_count) + " subfield labels but " +
                    std::to_string(d.subfields.size()) + " formats");
  std::size_t from = 0;
  for (SubfieldDefn &s : d.subfields)
    s.label = next_label(names, from);
  return d;
}

} // namespace iso8211
