// The image: an 18-byte TGA header laid out once, a 256-entry gray palette
// and one byte per cell. Every byte goes through the stream's buffer one at a
// time; the first byte that fails stops the writing, since the buffer must
// not be asked again after a failed write.
#include "valdoren.h"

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
  for (std::int16_t i = 0; i < r; ++i) {
    const BYTE *row = some_array[i];
#pragma GCC unroll 4
    for (std::size_t j = 0; j < width; ++j)
      if (!put(outfile1, buffer, shown[row[j]]))
        return;
  }
}
