// Forward-only reads over a module through the stream's own buffer: a
// position is reached by reading past what lies before it, never by a seek.
#include "sdts/primitives.h"

namespace {

inline bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

std::int32_t decimal_value(const char *field, std::size_t length) {
  std::size_t i = 0;
  while (i < length && is_space(field[i]))
    ++i;
  bool negative = false;
  if (i < length && (field[i] == '+' || field[i] == '-'))
    negative = field[i++] == '-';
  // Unsigned, so that the wrap is defined.
  std::uint32_t value = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  if (negative)
    value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int32_t read_decimal_field(std::istream &someFile, int byte_number) {
  char ddr_length[6];
  int length = 0;
  for (int i = 0; i <= byte_number; ++i) {
    char c = static_cast<char>(read_byte(someFile));
    if (length < 5) // fields are at most five characters wide
      ddr_length[length++] = c;
  }
  return decimal_value(ddr_length, static_cast<std::size_t>(length));
}

void skip_bytes(std::istream &in, std::int16_t count) {
  for (std::int16_t i = 0; i < count; ++i)
    read_byte(in);
}

std::int32_t read_unit_field(std::istream &someFile) {
  // Five characters and the terminator fill the buffer; anything longer, or
  // an input that ends first, is not a field this reader can take.
  char target[6];
  int i = 0;
  std::uint8_t temp = 0;
  while (temp != 0x1F) {
    if (i == 6)
      throw Fault(Fault::TooLong, "a field longer than five characters");
    temp = read_byte(someFile);
    if (!someFile.good())
      throw Fault(Fault::Ended, "the input ends inside a field");
    target[i++] = static_cast<char>(temp);
  }
  return decimal_value(target, static_cast<std::size_t>(i));
}
