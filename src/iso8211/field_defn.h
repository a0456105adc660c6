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

// One subfield as the format controls give it.
struct SubfieldDefn {
  std::string label;
  char type = 'A';       // A, I, R, S or C: characters; B: binary
  std::size_t width = 0; // characters, or bytes for B; 0: up to a 0x1F
};

struct FieldDefn {
  std::string tag;
  char structure = '0'; // 0 elementary, 1 vector, 2 array
  char data_type = '0';
  std::string name;
  bool repeating = false; // the subfields repeat as a group to the end
  std::vector<SubfieldDefn> subfields; // empty: the field is one value
};

// Reads the description of field `tag` from its bytes in the DDR (without
// its field terminator), `control_length` bytes of field controls first.
// Throws a Fault (Format).
FieldDefn parse_field_defn(const std::string &tag, std::string_view bytes,
                           std::size_t control_length);

// The formats of "(A,I,4A,6R)", "(2R)", "(B(32))", "(A(4),3I(5))", one a
// subfield. Groups within groups are refused. Throws a Fault (Format).
std::vector<SubfieldDefn> parse_format_controls(std::string_view controls,
                                                std::size_t most);

} // namespace iso8211

#endif
