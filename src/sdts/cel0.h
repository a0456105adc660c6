// The cell module's data descriptive record, as the converter's stages pass
// over it: its length from the first five characters, then the rest of it.
#ifndef VALDOREN_SDTS_CEL0_H
#define VALDOREN_SDTS_CEL0_H

#include <cstdint>
#include <fstream>

// Reads the DDR's length (the module's first five characters) from a
// stream at byte 0; stops the run, naming `path`, when the module ends
// first or the length is above 32767.
std::int16_t read_ddr_length(std::ifstream &file, const char *path);

// Passes over the rest of a DDR of `ddr_bytes` bytes once its length has
// been read, leaving the stream where the first data record starts; stops
// the run when the module ends inside it.
void pass_ddr(std::ifstream &file, std::int16_t ddr_bytes, const char *path);

#endif
