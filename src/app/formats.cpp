#include "app/formats.h"

#include "io/paths.h"
#include "raster/heights.h"
#include "valdoren.h"

namespace {

const FormatInfo formats[] = {
    {OutputFormat::Tga, "tga", ".tga"},   {OutputFormat::Tif, "tif", ".tif"},
    {OutputFormat::Png, "png", ".png"},   {OutputFormat::R16, "r16", ".r16"},
    {OutputFormat::Png8, "png8", ".png"},
};

// The extensions that name a format, and the format they name.
const std::pair<const char *, OutputFormat> extensions[] = {
    {"tga", OutputFormat::Tga}, {"icb", OutputFormat::Tga},
    {"vda", OutputFormat::Tga}, {"vst", OutputFormat::Tga},
    {"tif", OutputFormat::Tif}, {"tiff", OutputFormat::Tif},
    {"png", OutputFormat::Png}, {"r16", OutputFormat::R16},
};

// The extension in lower case, "" for none (a leading dot starts a hidden
// name, not an extension).
std::string extension_of(const std::string &path) {
  const std::string name = name_of(path);
  const std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return "";
  return lower(name.substr(dot + 1));
}

} // namespace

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
  return formats[0];
}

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
  if (format == OutputFormat::Tga)
    return valdoren::raster_bytes_per_cell;
  return sizeof(float) + sizeof(std::uint8_t) + sizeof(float);
}
