// The image: an 18-byte TGA header laid out once, a 256-entry gray palette
// and one byte per cell. The header and palette go into the stream's buffer
// a byte at a time, the cells a piece of a row at a time, into whatever
// buffer the stream writes through: the program's own over its descriptor,
// or a filebuf. The first write that fails stops the writing: a filebuf
// must not be asked again after a failed write.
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

// The cells go to the buffer in pieces of at most this many bytes: below
// the size at which a library's filebuf writes a piece straight to the
// file (1024 in libstdc++), so that every piece is a copy into the buffer
// and the file is written a whole buffer at a time.
constexpr std::size_t piece = 512;

// The byte the file gets for a gray level: the level itself, but 0 for 255,
// which marks no-data: the file shows it black.
inline char shown(valdoren::BYTE level) {
  return static_cast<char>(level == 255 ? 0 : level);
}

// Puts one byte into the stream's buffer; false once the stream has failed.
inline bool put(std::ostream &out, std::streambuf &buffer, valdoren::BYTE b) {
  if (std::streambuf::traits_type::eq_int_type(
          buffer.sputc(static_cast<char>(b)),
          std::streambuf::traits_type::eof())) {
    out.setstate(std::ios::badbit);
    return false;
  }
  return true;
}

} // namespace

void valdoren::WriteHeaderData(std::ofstream &out, std::int16_t r,
                               std::int16_t c) {
  TGAHEADER Header = header_template;
  Header.WidthByte1 = static_cast<BYTE>(c & 0xFF);
  Header.WidthByte2 = static_cast<BYTE>((c & 0xFF00) >> 8);
  Header.HeightByte1 = static_cast<BYTE>(r & 0xFF);
  Header.HeightByte2 = static_cast<BYTE>((r & 0xFF00) >> 8);

  if (!out.good())
    return;
  // The buffer the stream writes through, not the filebuf it holds.
  std::ostream &stream = out;
  std::streambuf &buffer = *stream.rdbuf();
  BYTE fields[sizeof Header];
  std::memcpy(fields, &Header, sizeof Header);
  for (BYTE field : fields)
    if (!put(out, buffer, field))
      return;
  for (int i = 0; i < 256; ++i) {
    const BYTE temp = static_cast<BYTE>(i);
    if (!put(out, buffer, temp) || !put(out, buffer, temp) ||
        !put(out, buffer, temp))
      return;
  }
}

void valdoren::Write_to_File(std::ofstream &out, std::int16_t r, std::int16_t c,
                             BYTE **some_array) {
  if (!out.good())
    return;
  // The buffer the stream writes through, not the filebuf it holds.
  std::ostream &stream = out;
  std::streambuf &buffer = *stream.rdbuf();
  const std::size_t width = static_cast<std::size_t>(c > 0 ? c : 0);
  char bytes[piece];
  for (std::int16_t i = 0; i < r; ++i) {
    const BYTE *row = some_array[i];
    for (std::size_t from = 0; from < width; from += piece) {
      const std::size_t n = width - from < piece ? width - from : piece;
      for (std::size_t j = 0; j < n; ++j)
        bytes[j] = shown(row[from + j]);
      if (buffer.sputn(bytes, static_cast<std::streamsize>(n)) !=
          static_cast<std::streamsize>(n)) {
        out.setstate(std::ios::badbit);
        return;
      }
    }
  }
}
