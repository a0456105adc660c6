// The image: an 18-byte TGA header laid out once, a 256-entry gray palette
// and one byte per cell. The header and palette go through the stream's
// buffer a byte at a time, the cells a piece of a row at a time; the first
// write that fails stops the writing, since the buffer must not be asked
// again after a failed write.
#include "valdoren.h"

#include <cstdint>
#include <cstring>

namespace {

const valdoren::TGAHEADER header_template = {
    0,          // no image ID
    1,          // a colour map follows
    1,          // uncompressed, colour-mapped
    0,    0,    // first colour-map entry
    0x00, 0x01, // 256 entries
    24,         // bits per entry
    0,    0,    // X origin
    0,    0,    // Y origin
    0,    0,    // width, filled in
    0,    0,    // height, filled in
    8,          // bits per pixel
    0,          // origin at the lower left
};

static_assert(sizeof(valdoren::TGAHEADER) == 18,
              "the TGA header is 18 bytes, one field each");

// The byte the file gets for each gray level: the level itself, but 0 for
// 255, which marks no-data: the file shows it black.
struct ShownLevels {
  valdoren::BYTE of[256];
  constexpr ShownLevels() : of() {
    for (int i = 0; i < 255; ++i)
      of[i] = static_cast<valdoren::BYTE>(i);
    of[255] = 0;
  }
};
constexpr ShownLevels shown_levels;
const valdoren::BYTE *const shown = shown_levels.of;

// The cells go to the buffer in pieces of at most this many bytes: below
// the size at which the library's filebuf writes a piece straight to the
// file (1024 in libstdc++), so that every piece is a copy into the buffer
// and the file is written a whole buffer at a time.
constexpr std::size_t piece = 512;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "shown_bytes stores a word's low byte first");

// The shown levels of n cells, into `out`. Eight at a time through a word:
// left as a plain loop, g++ puts the lookups together in vector registers
// through the stack, and that costs more than the lookups.
void shown_bytes(const valdoren::BYTE *cells, std::size_t n, char *out) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b)
      word = (word << 8) | shown[cells[j + b]];
    std::memcpy(out + j, &word, 8);
  }
  for (; j < n; ++j)
    out[j] = static_cast<char>(shown[cells[j]]);
}

// Puts one byte into the stream's buffer; false once the stream has failed.
inline bool put(std::ofstream &out, std::filebuf &buffer, valdoren::BYTE b) {
  if (std::filebuf::traits_type::eq_int_type(
          buffer.sputc(static_cast<char>(b)),
          std::filebuf::traits_type::eof())) {
    out.setstate(std::ios::badbit);
    return false;
  }
  return true;
}

} // namespace

void valdoren::WriteHeaderData(std::ofstream &outfile1, std::int16_t r,
                               std::int16_t c) {
  TGAHEADER Header = header_template;
  Header.WidthByte1 = static_cast<BYTE>(c & 0xFF);
  Header.WidthByte2 = static_cast<BYTE>((c & 0xFF00) >> 8);
  Header.HeightByte1 = static_cast<BYTE>(r & 0xFF);
  Header.HeightByte2 = static_cast<BYTE>((r & 0xFF00) >> 8);

  if (!outfile1.good())
    return;
  std::filebuf &buffer = *outfile1.rdbuf();
  BYTE fields[sizeof Header];
  std::memcpy(fields, &Header, sizeof Header);
  for (BYTE field : fields)
    if (!put(outfile1, buffer, field))
      return;
  for (int i = 0; i < 256; ++i) {
    const BYTE temp = static_cast<BYTE>(i);
    if (!put(outfile1, buffer, temp) || !put(outfile1, buffer, temp) ||
        !put(outfile1, buffer, temp))
      return;
  }
}

void valdoren::Write_to_File(std::ofstream &outfile1, std::int16_t r,
                             std::int16_t c, BYTE **some_array) {
  if (!outfile1.good())
    return;
  std::filebuf &buffer = *outfile1.rdbuf();
  const std::size_t width = static_cast<std::size_t>(c > 0 ? c : 0);
  char bytes[piece];
  for (std::int16_t i = 0; i < r; ++i) {
    const BYTE *row = some_array[i];
    for (std::size_t from = 0; from < width; from += piece) {
      const std::size_t n = width - from < piece ? width - from : piece;
      shown_bytes(row + from, n, bytes);
      if (buffer.sputn(bytes, static_cast<std::streamsize>(n)) !=
          static_cast<std::streamsize>(n)) {
        outfile1.setstate(std::ios::badbit);
        return;
      }
    }
  }
}
