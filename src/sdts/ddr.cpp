// The cell format check: the DDR's leader, its directory, the CVLS field's
// description and its format controls, each read only as far as it holds.
#include "sdts/ddr.h"

#include <cstddef>

namespace {

constexpr char unit_terminator = 0x1F;
constexpr char field_terminator = 0x1E;
constexpr std::size_t leader_length = 24;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The `width` digits at `at` as a number; false when any is not a digit.
bool number_at(const std::string &s, std::size_t at, std::size_t width,
               std::size_t &value) {
  if (at + width > s.size())
    return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!is_digit(s[i]))
      return false;
    value = value * 10 + static_cast<std::size_t>(s[i] - '0');
  }
  return true;
}

// The description of the field tagged `tag`, found through the directory;
// false when the leader or the directory does not hold together first.
bool field_description(const std::string &ddr, const std::string &tag,
                       std::string &description) {
  std::size_t base = 0, length_width = 0, position_width = 0, tag_width = 0;
  if (!number_at(ddr, 12, 5, base) || !number_at(ddr, 20, 1, length_width) ||
      !number_at(ddr, 21, 1, position_width) ||
      !number_at(ddr, 23, 1, tag_width))
    return false;
  const std::size_t entry = tag_width + length_width + position_width;
  if (length_width == 0 || position_width == 0 || tag_width == 0 ||
      base > ddr.size())
    return false;
  for (std::size_t at = leader_length;
       at + entry < base && ddr[at] != field_terminator; at += entry) {
    std::size_t length = 0, position = 0;
    if (!number_at(ddr, at + tag_width, length_width, length) ||
        !number_at(ddr, at + tag_width + length_width, position_width,
                   position))
      return false;
    if (ddr.compare(at, tag_width, tag) != 0)
      continue;
    if (base + position + length > ddr.size())
      return false;
    description = ddr.substr(base + position, length);
    return true;
  }
  return false;
}

// A recursive reading of format controls such as "(A,I,4A,6R)",
// "(A(4),3I(5))", "(B(16))" or "(2(B(16)))".
class Controls {
public:
  explicit Controls(const std::string &text) : s_(text) {}

  // False when the text is not format controls; otherwise `all_16_bit`
  // tells whether every format in them is B(16).
  bool parse(bool &all_16_bit) {
    all_16_bit = true;
    if (!group(all_16_bit))
      return false;
    return at_ == s_.size();
  }

private:
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool digits(std::size_t &value) {
    const std::size_t from = at_;
    value = 0;
    while (at_ < s_.size() && is_digit(s_[at_]) && at_ - from < 9)
      value = value * 10 + static_cast<std::size_t>(s_[at_++] - '0');
    return at_ > from;
  }
  // '(' item {',' item} ')', nested no deeper than any real controls are.
  bool group(bool &all_16_bit) {
    if (depth_ == deepest || !take('('))
      return false;
    ++depth_;
    do {
      if (!item(all_16_bit))
        return false;
    } while (take(','));
    --depth_;
    return take(')');
  }
  // [count] (group | letter ['(' width ')'])
  bool item(bool &all_16_bit) {
    std::size_t count = 0;
    digits(count);
    if (at_ < s_.size() && s_[at_] == '(')
      return group(all_16_bit);
    if (at_ == s_.size() || s_[at_] < 'A' || s_[at_] > 'Z')
      return false;
    const char type = s_[at_++];
    std::size_t width = 0;
    bool has_width = false;
    if (take('(')) {
      if (!digits(width) || !take(')'))
        return false;
      has_width = true;
    }
    if (type != 'B' || !has_width || width != 16)
      all_16_bit = false;
    return true;
  }

  static constexpr int deepest = 8;
  const std::string &s_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

} // namespace

std::string foreign_cell_format(const std::string &ddr) {
  // The description: field controls and name, the subfield labels, the
  // format controls, each ended by a unit terminator but the last.
  std::string description;
  if (!field_description(ddr, "CVLS", description))
    return "";
  const std::size_t labels = description.find(unit_terminator);
  if (labels == std::string::npos)
    return "";
  const std::size_t formats = description.find(unit_terminator, labels + 1);
  if (formats == std::string::npos)
    return "";
  std::string controls = description.substr(formats + 1);
  if (!controls.empty() && controls.back() == field_terminator)
    controls.pop_back();
  bool all_16_bit = true;
  if (!Controls(controls).parse(all_16_bit) || all_16_bit)
    return "";
  return controls;
}
