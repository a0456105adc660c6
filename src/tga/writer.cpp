// The image: an 18-byte TGA header laid out once, a 256-entry gray palette
// and one byte per cell. The header and palette go into the stream's buffer
// a byte at a time, the cells straight into the room the buffer has left,
// or a piece of a row at a time when it has none, into whatever buffer the
// stream writes through: the program's own over its descriptor, or a
// filebuf. The first write that fails stops the writing: a filebuf must not
// be asked again after a failed write.
#include "tga/writer.h"

#include "io/stream_areas.h"

#include <cstring>
#include <streambuf>

namespace {

// A full buffer is given the cells in pieces of at most this many bytes:
// below the size at which a library's filebuf writes a piece straight to
// the file (1024 in libstdc++), so that every piece is a copy into the
// buffer and the file is written a whole buffer at a time.
constexpr std::size_t piece = 512;

// The byte the file gets for a gray level: the level itself, but 0 for 255,
// which marks no-data: the file shows it black.
inline char shown(std::uint8_t level) {
  return static_cast<char>(level == 255 ? 0 : level);
}

// The bytes the file gets for `n` gray levels.
void show(const std::uint8_t *levels, std::size_t n, char *to) {
  for (std::size_t j = 0; j < n; ++j)
    to[j] = shown(levels[j]);
}

// Puts one byte into the stream's buffer; false once the stream has failed.
inline bool put(std::ostream &out, std::streambuf &buffer, std::uint8_t b) {
  if (std::streambuf::traits_type::eq_int_type(
          buffer.sputc(static_cast<char>(b)),
          std::streambuf::traits_type::eof())) {
    out.setstate(std::ios::badbit);
    return false;
  }
  return true;
}

} // namespace

void write_tga_header(std::ostream &out,
                      const std::uint8_t (&header)[tga_header_bytes]) {
  if (!out.good())
    return;
  // The buffer the stream writes through, not the filebuf it holds.
  std::streambuf &buffer = *out.rdbuf();
  for (std::uint8_t field : header)
    if (!put(out, buffer, field))
      return;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t temp = static_cast<std::uint8_t>(i);
    if (!put(out, buffer, temp) || !put(out, buffer, temp) ||
        !put(out, buffer, temp))
      return;
  }
}

void write_tga_rows(std::ostream &out, std::int16_t r, std::int16_t c,
                    const std::uint8_t *const *rows) {
  if (!out.good())
    return;
  // The buffer the stream writes through, not the filebuf it holds.
  std::streambuf &buffer = *out.rdbuf();
  const std::size_t width = static_cast<std::size_t>(c > 0 ? c : 0);
  char bytes[piece];
  for (std::int16_t i = 0; i < r; ++i) {
    const std::uint8_t *row = rows[i];
    for (std::size_t from = 0; from < width;) {
      const std::size_t left = width - from;
      const std::size_t room = PutArea::room(buffer);
      if (room > 0) {
        const std::size_t n = left < room ? left : room;
        show(row + from, n, PutArea::next(buffer));
        PutArea::fill(buffer, n);
        from += n;
        continue;
      }
      // A full buffer is written out by the copy of a piece put into it.
      // Writing the rest into the buffer where it lies, in place of a copy
      // of every piece, takes about 1% off the CPU time of a 600-transfer
      // catalogue at -j 1; the file gets the same writes.
      const std::size_t n = left < piece ? left : piece;
      show(row + from, n, bytes);
      if (buffer.sputn(bytes, static_cast<std::streamsize>(n)) !=
          static_cast<std::streamsize>(n)) {
        out.setstate(std::ios::badbit);
        return;
      }
      from += n;
    }
  }
}
