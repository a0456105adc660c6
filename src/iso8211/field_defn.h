// A field description of an ISO 8211 data descriptive record: the field's
// controls, its name, its subfield labels and the format of each subfield.
#ifndef VALDOREN_ISO8211_FIELD_DEFN_H
#define VALDOREN_ISO8211_FIELD_DEFN_H

#include "io/errors.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace iso8211 {

// One subfield as the format controls give it. Its label, and a field
// description's tag and name, are views of the DDR's bytes, which the
// module keeps as long as the descriptions.
struct SubfieldDefn {
  std::string_view label;
  char type = 'A';       // A, I, R, S or C: characters; B: binary
  std::size_t width = 0; // characters, or bytes for B; 0: up to a 0x1F
};

struct FieldDefn {
  std::string_view tag;
  char structure = '0'; // 0 elementary, 1 vector, 2 array
  char data_type = '0';
  std::string_view name;
  bool repeating = false; // the subfields repeat as a group to the end
  std::vector<SubfieldDefn> subfields; // empty: the field is one value
};

// A field description after its field controls, split at its unit
// terminators: the name, the subfield labels, the format controls.
struct DescriptionParts {
  std::string_view name, labels, controls;
  int count = 0; // of parts, 4 standing for more than three
};
DescriptionParts split_description(std::string_view text);

// Reads the description of field `tag` from its bytes in the DDR (without
// its field terminator), `control_length` bytes of field controls first.
// The description points into `tag` and `bytes`. Throws a Fault (Format).
FieldDefn parse_field_defn(std::string_view tag, std::string_view bytes,
                           std::size_t control_length);

// A number in format controls: how many digits wrote it, and its value,
// which stands at `above` for any value from there up.
struct ControlNumber {
  static constexpr std::size_t above = 1000000000;
  std::size_t value = 0;
  std::size_t digits = 0; // 0: no number written
};

// One item of a group of format controls.
struct FormatItem {
  // missing: a ',' or ')', or the end, where a format or a group belongs.
  enum Kind { format, group, missing } kind = missing;
  enum Width { no_width, width_given, width_broken };
  std::size_t at = 0;  // of the format's letter, the group's '(' or what
                       // stands in their place
  std::size_t end = 0; // just past the format and its width; past a '('
  int depth = 0;       // of the group it stands in, the outermost 1
  ControlNumber count; // the repeat count written before it
  char type = 0;       // a format's letter: any character but "(),"
  Width width_form = no_width; // a broken width has no digits or no ')'
  ControlNumber width;
};

struct FormatScan {
  std::vector<FormatItem> items; // as written, groups before their items
  // The text is one group, nested no deeper than asked, of formats and
  // groups with commas between them.
  bool whole = false;
};

// Reads format controls such as "(A,I,4A,6R)", "(A(4),3I(5))" or
// "(2(B(16),R))" item by item, groups within groups down to `deepest`
// levels, the outermost counted. Stops after a missing item, a broken
// width, or an item followed by neither ',' nor ')'.
FormatScan scan_format_controls(std::string_view controls, int deepest);

// The formats of "(A,I,4A,6R)", "(2R)", "(B(32))", "(A(4),3I(5))", one a
// subfield. Groups within groups are refused. Throws a Fault (Format).
std::vector<SubfieldDefn> parse_format_controls(std::string_view controls,
                                                std::size_t most);

} // namespace iso8211

#endif
