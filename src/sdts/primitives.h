// The readers' primitives: a byte, a run of bytes passed over, a number.
#ifndef VALDOREN_PRIMITIVES_H
#define VALDOREN_PRIMITIVES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <streambuf>

#include "io/errors.h"

// One byte from the stream's buffer, defined here where every reader sees
// it, so that a byte of a leader or directory costs one buffer step and not
// a call. The end of the input, or a read error (which the buffer throws as
// an exception), leaves the stream failed; once failed, a stream yields 0xFF
// and consumes nothing. A buffer that knows what went wrong (an archive's
// member found damaged) throws a Stop that says so, and that ends the run.
inline std::uint8_t read_byte(std::istream &in) {
  if (in.rdstate() != std::ios::goodbit)
    return 0xFF;
  std::streambuf::int_type c;
  try {
    c = in.rdbuf()->sbumpc();
  } catch (const Stop &) {
    throw;
  } catch (...) {
    in.setstate(std::ios::badbit | std::ios::failbit);
    return 0xFF;
  }
  if (std::streambuf::traits_type::eq_int_type(
          c, std::streambuf::traits_type::eof())) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return 0xFF;
  }
  return static_cast<std::uint8_t>(c);
}

// Reads and drops `count` bytes.
void skip_bytes(std::istream &in, std::int16_t count);

// The decimal rule of the modules over a field of `length` characters:
// leading white space, one sign, digits in a wrapping 32-bit value, stopping
// at the first non-digit.
std::int32_t decimal_value(const char *field, std::size_t length);

// Whether the machine keeps the low byte of a number first: the cells'
// bytes, high byte first, are turned round there.
inline bool machine_low_byte_first() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The low 16 bits of a 32-bit value as a signed 16-bit number.
inline std::int16_t low16(std::int32_t value) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// Reads a fixed field of byte_number + 1 characters (1 to 5) and returns its
// full value, before the cut to 16 bits.
std::int32_t read_decimal_field(std::istream &someFile, int byte_number);

// Reads characters through the next unit terminator (0x1F) and returns their
// full value. Throws a Fault: Ended when the input ends first, TooLong when
// more than five characters stand before the terminator.
std::int32_t read_unit_field(std::istream &someFile);

#endif
