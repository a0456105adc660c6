// The byte and number members the stages read the modules with, over the
// readers' own primitives.
#include "valdoren.h"

#include "sdts/primitives.h"

void valdoren::strip(std::istream &someFile, std::int16_t byte_count) {
  skip_bytes(someFile, byte_count);
}

std::int16_t valdoren::get_length(std::istream &someFile,
                                  std::int16_t byte_number) {
  return low16(read_decimal_field(someFile, byte_number));
}

std::int16_t valdoren::get_target(std::istream &someFile) {
  return low16(read_unit_field(someFile));
}
