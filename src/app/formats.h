// The files a conversion can write, by name and by extension.
#ifndef VALDOREN_APP_FORMATS_H
#define VALDOREN_APP_FORMATS_H

#include <cstddef>
#include <string>

enum class OutputFormat { Tga, Tif, Png, R16, Png8 };

// How an image's world file is named from the image's own name.
enum class WorldFileName {
  Tga,      // the picture's: ".tga" gives ".tgw" (world_file_name)
  Gdal,     // GDAL's first guess: the extension's first and last letters
            // and a 'w', ".png" giving ".pgw", as its PNG reader looks
  Appended, // a 'w' after the extension: ".r16" gives ".r16w"
  None,     // the image places itself (GeoTIFF)
};

struct FormatInfo {
  OutputFormat format;
  const char *name;      // as --format takes it: "tif"
  const char *extension; // a catalogue's outputs: ".tif"
  const char *what;      // for -v: "16-bit grayscale PNG heightmap"
  WorldFileName world;
  // Whether the heights are scaled to 16 bits, and the .aux.xml declares
  // the band's NoData, Scale and Offset.
  bool scaled;
};

// OUTPUT's extension in lower case, "" for none (a leading dot starts a
// hidden name, not an extension).
std::string extension_of(const std::string &path);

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
// in memory, at most the cells' own size; for the 16-bit heightmaps the
// grid and the scaled values (the file is written as it is encoded); for
// png8 the grid and the levels.
std::size_t bytes_per_cell(OutputFormat format);

// Whether the name's extension is one of the formats above (not TGA's
// default for the others).
bool names_a_format(const std::string &output);

#endif
