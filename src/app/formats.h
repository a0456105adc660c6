// The files a conversion can write, by name and by extension.
#ifndef VALDOREN_APP_FORMATS_H
#define VALDOREN_APP_FORMATS_H

#include <cstddef>
#include <string>

enum class OutputFormat { Tga, Tif, Png, R16, Png8 };

struct FormatInfo {
  OutputFormat format;
  const char *name;      // as --format takes it: "tif"
  const char *extension; // a catalogue's outputs: ".tif"
};

// The format --format names (any letter case), or null.
const FormatInfo *format_named(const std::string &name);
// The names --format takes, for messages: "tga, tif, png, r16, png8".
std::string format_names();
const FormatInfo &format_info(OutputFormat format);

// The format an output's name stands for by its extension (any case):
// .tif/.tiff, .png, .r16, and TGA for .tga, .icb, .vda, .vst, none or any
// other (which the command line checks apart).
OutputFormat format_of_name(const std::string &output);

// What a conversion to `format` holds for each cell of the raster at its
// peak, in bytes, as a catalogue budgets its memory: the picture's three
// rasters; the heights' grid (a float and a flag a cell) and the file made
// in memory, at most the cells' own size.
std::size_t bytes_per_cell(OutputFormat format);

// Whether the name's extension is one of the formats above (not TGA's
// default for the others).
bool names_a_format(const std::string &output);

#endif
