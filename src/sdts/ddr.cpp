// The cell format check: the CVLS field's description in the DDR, read only
// as far as it holds, and the formats its controls give.
#include "sdts/ddr.h"

#include "iso8211/field_defn.h"
#include "iso8211/record.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace {

// Deeper than any real controls nest.
constexpr int deepest = 8;
// A longer number, or a format that is no capital letter, is not plain.
constexpr std::size_t most_digits = 9;

// False when `controls` are not plainly format controls; otherwise
// `all_16_bit` tells whether every format in them is B(16).
bool read_controls(std::string_view controls, bool &all_16_bit) {
  const iso8211::FormatScan scan =
      iso8211::scan_format_controls(controls, deepest);
  if (!scan.whole)
    return false;
  all_16_bit = true;
  for (const iso8211::FormatItem &item : scan.items) {
    if (item.count.digits > most_digits)
      return false;
    if (item.kind == iso8211::FormatItem::group)
      continue;
    if (item.type < 'A' || item.type > 'Z' || item.width.digits > most_digits)
      return false;
    if (item.type != 'B' ||
        item.width_form != iso8211::FormatItem::width_given ||
        item.width.value != 16)
      all_16_bit = false;
  }
  return true;
}

} // namespace

std::string foreign_cell_format(const std::string &ddr) {
  const std::optional<std::string_view> field =
      iso8211::locate_field(ddr, "CVLS");
  if (!field)
    return "";
  // The leader's field control length is not read: the field controls go
  // with the name, before the first unit terminator.
  const iso8211::DescriptionParts parts = iso8211::split_description(*field);
  bool all_16_bit = true;
  if (parts.count != 3 || !read_controls(parts.controls, all_16_bit) ||
      all_16_bit)
    return "";
  return std::string(parts.controls);
}
