// A TGA image's bytes: its header and gray palette, then its rows of cells,
// through whatever buffer the stream writes with.
#ifndef VALDOREN_TGA_WRITER_H
#define VALDOREN_TGA_WRITER_H

#include <cstddef>
#include <cstdint>
#include <ostream>

constexpr std::size_t tga_header_bytes = 18;

// The header's bytes as given, then 256 entries of the gray palette, each
// level three times. Nothing is written to a failed stream; the first
// write that fails fails the stream and ends the writing.
void write_tga_header(std::ostream &out,
                      const std::uint8_t (&header)[tga_header_bytes]);

// `r` rows of `c` gray levels each, a level of 255 (no data) as 0, with
// the same rule on failure.
void write_tga_rows(std::ostream &out, std::int16_t r, std::int16_t c,
                    const std::uint8_t *const *rows);

#endif
