// The cell module's data descriptive record, and what its records' reading
// shares with it.
#include "sdts/cel0.h"

#include "io/errors.h"
#include "sdts/ddr.h"
#include "sdts/primitives.h"

#include <streambuf>
#include <string>
#include <string_view>

namespace {

// The DDR's length stands in the module's first five characters.
constexpr int ddr_length_chars = 5;

// Fails the stream as read_byte does.
void mark_ended(std::istream &file, bool read_error) {
  file.setstate(read_error ? std::ios::badbit | std::ios::failbit
                           : std::ios::eofbit | std::ios::failbit);
}

} // namespace

std::int16_t checked_length(std::int32_t value, const char *path,
                            const std::string &what) {
  if (value > 32767)
    fatal(path, what + " " + std::to_string(value) +
                    " is larger than this reader takes (32767)");
  return low16(value);
}

void read_bytes(std::istream &file, char *to, std::streamsize bytes) {
  if (bytes <= 0 || !file.good())
    return;
  std::streamsize got = 0;
  try {
    got = file.rdbuf()->sgetn(to, bytes);
  } catch (const Stop &) {
    throw; // the buffer's own account of the fault, as in read_byte
  } catch (...) {
    mark_ended(file, true);
    return;
  }
  if (got < bytes)
    mark_ended(file, false);
}

std::int16_t read_ddr_length(std::istream &file, const char *path) {
  // The leader's first part, read a byte at a time as the records are.
  char leader[iso8211::leader_size] = {};
  for (int i = 0; i < ddr_length_chars; ++i)
    leader[i] = static_cast<char>(read_byte(file));
  const std::string_view digits =
      iso8211::leader_parts(std::string_view(leader, sizeof leader))
          .record_length;
  const std::int32_t length = decimal_value(digits.data(), digits.size());
  if (!file.good())
    fatal(path, "CEL0 module ends inside its data descriptive record");
  return checked_length(length, path, "DDR length");
}

void pass_ddr(std::istream &file, std::int16_t ddr_bytes, const char *path) {
  if (ddr_bytes >= ddr_length_chars) {
    // The length's own characters stand in the leader, where the cell
    // format check reads nothing.
    std::string ddr(static_cast<std::size_t>(ddr_bytes), '0');
    read_bytes(file, ddr.data() + ddr_length_chars,
               static_cast<std::streamsize>(ddr.size() - ddr_length_chars));
    if (!file.good())
      fatal(path, "CEL0 module ends inside its data descriptive record");
    const std::string format = foreign_cell_format(ddr);
    if (!format.empty())
      fatal(path,
            "cell values are " + format + ", not 16-bit integers (B(16))");
    return;
  }
  // A length below five puts the first record among the length's own
  // characters. They came in the stream's first fill, so the buffer steps
  // back over them; no seek, which a member read from an archive as it goes
  // could not make.
  for (int i = ddr_bytes > 0 ? ddr_bytes : 0; i < ddr_length_chars; ++i)
    if (std::streambuf::traits_type::eq_int_type(
            file.rdbuf()->sungetc(), std::streambuf::traits_type::eof()))
      fatal(path, "CEL0 module cannot be read again from its start");
}
