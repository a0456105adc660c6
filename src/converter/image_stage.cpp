// The image stage: the TGA header filled in for the raster, then its rows.
#include "valdoren.h"

#include "tga/writer.h"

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

static_assert(sizeof(valdoren::TGAHEADER) == tga_header_bytes,
              "the TGA header is 18 bytes, one field each");

} // namespace

void valdoren::WriteHeaderData(std::ofstream &out, std::int16_t r,
                               std::int16_t c) {
  TGAHEADER Header = header_template;
  Header.WidthByte1 = static_cast<BYTE>(c & 0xFF);
  Header.WidthByte2 = static_cast<BYTE>((c & 0xFF00) >> 8);
  Header.HeightByte1 = static_cast<BYTE>(r & 0xFF);
  Header.HeightByte2 = static_cast<BYTE>((r & 0xFF00) >> 8);
  BYTE fields[sizeof Header];
  std::memcpy(fields, &Header, sizeof Header);
  write_tga_header(out, fields);
}

void valdoren::Write_to_File(std::ofstream &out, std::int16_t r, std::int16_t c,
                             BYTE **some_array) {
  write_tga_rows(out, r, c, some_array);
}
