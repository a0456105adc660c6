/*
 * Answers what each output format is called, which file name asks for it and how much memory its
 * conversion needs, by searching two constant tables from the top. Names are put in lower case
 * before they are compared, so the tables' own entries must be lower case too. Where nothing
 * matches, format_named gives null, while format_of_name and format_info settle on TGA.
 */
#include "app/formats.h"

#include "io/paths.h"
#include "raster/heights.h"
#include "valdoren.h"

namespace {

// The one table of the formats: every place that tells them apart asks it.
const FormatInfo formats[] = {
    {OutputFormat::Tga, "tga", ".tga", "8-bit colour-mapped gray TGA picture",
     WorldFileName::Tga, false},
    {OutputFormat::Tif, "tif", ".tif", "GeoTIFF", WorldFileName::None, false},
    {OutputFormat::Png, "png", ".png", "16-bit grayscale PNG heightmap",
     WorldFileName::Gdal, true},
    {OutputFormat::R16, "r16", ".r16",
     "raw 16-bit little-endian heightmap, north row first",
     WorldFileName::Appended, true},
    {OutputFormat::Png8, "png8", ".png", "8-bit grayscale PNG picture",
     WorldFileName::Gdal, false},
};

// The extensions that name a format, and the format they name.
const std::pair<const char *, OutputFormat> extensions[] = {
    {"tga", OutputFormat::Tga}, {"icb", OutputFormat::Tga},
    {"vda", OutputFormat::Tga}, {"vst", OutputFormat::Tga},
    {"tif", OutputFormat::Tif}, {"tiff", OutputFormat::Tif},
    {"png", OutputFormat::Png}, {"r16", OutputFormat::R16},
};

} // namespace

std::string extension_of(const std::string &path) {
  const std::string name = name_of(path);
  const std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return "";
  return lower(name.substr(dot + 1));
}

const FormatInfo *format_named(const std::string &name) {
  for (const FormatInfo &f : formats)
    if (lower(name) == f.name)
      return &f;
  return nullptr;
}

std::string format_names() {
  std::string all;
  for (const FormatInfo &f : formats)
    all += std::string(all.empty() ? "" : ", ") + f.name;
  return all;
}

const FormatInfo &format_info(OutputFormat format) {
  for (const FormatInfo &f : formats)
    if (f.format == format)
      return f;
  // A reference has to refer to something, so a value without a row gets the first one; TGA must
  // stay at the top of the table for that.
  return formats[0];
}

// Png8 is never the answer here: the extension png stands for the 16-bit format, so the 8-bit
// picture has to be asked for by its format name.
OutputFormat format_of_name(const std::string &output) {
  const std::string extension = extension_of(output);
  for (const auto &e : extensions)
    if (extension == e.first)
      return e.second;
  return OutputFormat::Tga;
}

bool names_a_format(const std::string &output) {
  const std::string extension = extension_of(output);
  for (const auto &e : extensions)
    if (extension == e.first)
      return true;
  return false;
}

std::size_t bytes_per_cell(OutputFormat format) {
  // With a 4-byte float the grid takes 5 bytes a cell, which makes 9 for Tif, 7 for Png and R16,
  // and 6 for Png8.
  const std::size_t grid = sizeof(float) + sizeof(std::uint8_t);
  switch (format) {
  case OutputFormat::Tga:
    return valdoren::raster_bytes_per_cell;
  case OutputFormat::Tif:
    return grid + sizeof(float);
  case OutputFormat::Png:
  case OutputFormat::R16:
    return grid + sizeof(std::uint16_t);
  case OutputFormat::Png8:
    return grid + sizeof(std::uint8_t);
  }
  return grid + sizeof(float);
}
