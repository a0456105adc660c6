// Heightmaps and pictures as PNG images (through libpng), and the raw
// 16-bit heightmap terrain editors import, written into whatever buffer the
// stream writes through.
#ifndef VALDOREN_PNG_PNG_WRITER_H
#define VALDOREN_PNG_PNG_WRITER_H

#include <cstdint>
#include <ostream>

// For every writer: `rows` x `cols` cells, row-major, the north row first.
// Nothing is written to a failed stream; a write that fails fails the
// stream (badbit) and ends the writing, and so does an encoder that cannot
// go on (memory). A PNG holds at least one row and one column: for a size
// below that, or above libpng's 1,000,000, nothing is written and the
// stream fails (failbit).

// A 16-bit grayscale PNG of the values as they are.
void write_png_gray16(std::ostream &out, std::int32_t rows, std::int32_t cols,
                      const std::uint16_t *values);

// An 8-bit grayscale PNG of the picture's gray levels, shown as the TGA
// shows them: level 255 (no data) is black, 0. A level already shown so
// stays as it is.
void write_png_gray8(std::ostream &out, std::int32_t rows, std::int32_t cols,
                     const std::uint8_t *levels);

// The values as 16-bit little-endian numbers and nothing else. No cells
// make an empty file.
void write_r16(std::ostream &out, std::int32_t rows, std::int32_t cols,
               const std::uint16_t *values);

#endif
