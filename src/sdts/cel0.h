// The cell module's data descriptive record, as the converter's stages pass
// over it: its length from the first five characters, then the rest of it.
#ifndef VALDOREN_SDTS_CEL0_H
#define VALDOREN_SDTS_CEL0_H

#include "iso8211/record.h"

#include <cstdint>
#include <istream>
#include <string>

// The widest row a cell module can hold: a record of 32767 bytes (the
// longest this reader takes) holds its leader (24 bytes), one directory
// entry at the narrowest widths that can state so long a field (a tag of
// four characters, a length of five digits, a position of one) and the
// directory's terminator, then the cells and their field's terminator.
constexpr std::int16_t widest_row = (32767 - 24 - (4 + 5 + 1) - 1 - 1) / 2;

// Reads the DDR's length (the module's first five characters) from a
// stream at byte 0; stops the run, naming `path`, when the module ends
// first or the length is above 32767.
std::int16_t read_ddr_length(std::istream &file, const char *path);

// Passes over the rest of a DDR of `ddr_bytes` bytes once its length has
// been read, leaving the stream where the first data record starts; stops
// the run when the module ends inside it, or when the DDR declares cells
// other than 16-bit integers.
void pass_ddr(std::istream &file, std::int16_t ddr_bytes, const char *path);

// `value` as the 16-bit number it must fit; stops the run, naming `path`
// and `what`, when it is above 32767.
std::int16_t checked_length(std::int32_t value, const char *path,
                            const std::string &what);

// Up to `bytes` bytes into `to`, bounded by what the input holds. Bytes
// that never come keep what `to` held. A short read fails the stream as
// read_byte does.
void read_bytes(std::istream &file, char *to, std::streamsize bytes);

#endif
