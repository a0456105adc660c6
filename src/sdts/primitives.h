// Helpers shared by the module readers beside the member primitives.
#ifndef VALDOREN_PRIMITIVES_H
#define VALDOREN_PRIMITIVES_H

#include <cstddef>
#include <cstdint>
#include <istream>

// A field the primitives cannot finish: the readers turn it into a message
// naming their file.
struct FieldFault {
  enum Kind { Ended, TooLong } kind;
};

// The decimal rule of the modules over a field of `length` characters:
// leading white space, one sign, digits in a wrapping 32-bit value, stopping
// at the first non-digit.
std::int32_t decimal_value(const char *field, std::size_t length);

// The low 16 bits of a 32-bit value as a signed 16-bit number.
inline std::int16_t low16(std::int32_t value) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// Reads a fixed field of byte_number + 1 characters (1 to 5) and returns its
// full value, before the cut to 16 bits.
std::int32_t read_decimal_field(std::istream &someFile, int byte_number);

// Reads characters through the next unit terminator (0x1F) and returns their
// full value. Throws FieldFault when the input ends first or when more than
// five characters stand before the terminator.
std::int32_t read_unit_field(std::istream &someFile);

#endif
