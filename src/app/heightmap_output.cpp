/*
 * Turns a transfer's heights into a 16-bit heightmap for a game engine, with a JSON text that
 * describes it. The cell size is read first, then the heights; both go to heightmap::build, whose
 * result is reported on the console and written to the output. The JSON comes back as a string,
 * which heightmap_sidecar puts in a file of its own to be committed with the image. The functions
 * that take Settings dereference engine_named unchecked, so settings.heightmap must already hold a
 * name it knows.
 */
#include "app/heightmap_output.h"

#include "app/heights.h"
#include "app/sidecar_files.h"
#include "console/console.h"
#include "georef/reference.h"
#include "heightmap/build.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/output_buffer.h"
#include "io/paths.h"
#include "io/platform/platform.h"
#include "png/png_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>

namespace {

using heightmap::Engine;

const Engine engines[] = {Engine::Unity, Engine::Unreal};

void say(Console &console, const std::string &line) {
  console.write(line + "\n");
}

// The sidecar's figures as -v shows them: each "key": value line of the
// JSON as "key:  value".
void say_figures(Console &console, const std::string &json) {
  std::string::size_type start = 0;
  while (start < json.size()) {
    std::string::size_type end = json.find('\n', start);
    if (end == std::string::npos)
      end = json.size();
    std::string line = json.substr(start, end - start);
    // For a last line without a newline this steps past the end of the text, which ends the loop.
    start = end + 1;
    const std::string::size_type open = line.find('"');
    const std::string::size_type close =
        open == std::string::npos ? open : line.find('"', open + 1);
    // Lines without a quoted key followed by a colon and a space, such as a lone brace, are passed
    // over. A line "rows": 1025, is shown as rows:  1025, its closing comma dropped below.
    if (close == std::string::npos || line.compare(close + 1, 2, ": ") != 0)
      continue;
    const std::string key = line.substr(open + 1, close - open - 1);
    // The engine is told on its own line.
    if (key == "engine")
      continue;
    std::string value = line.substr(close + 3);
    if (!value.empty() && value.back() == ',')
      value.pop_back();
    say(console, key + ":  " + value);
  }
}

// The split between raw and PNG here must agree with heightmap_format, which names the format that
// the rest of the conversion goes by.
void write_image(SafeOutput &output, Engine engine,
                 const heightmap::Heightmap &map) {
  write_encoded(output, [&](std::ostream &out) {
    if (engine == Engine::Unity)
      write_r16(out, map.size.rows, map.size.columns, map.levels.data());
    else
      write_png_gray16(out, map.size.rows, map.size.columns, map.levels.data());
  });
}

} // namespace

std::optional<Engine> engine_named(const std::string &name) {
  for (Engine e : engines)
    if (lower(name) == heightmap::engine_name(e))
      return e;
  return std::nullopt;
}

std::string engine_names() {
  std::string all;
  for (Engine e : engines)
    all += std::string(all.empty() ? "" : ", ") + heightmap::engine_name(e);
  return all;
}

OutputFormat heightmap_format(Engine engine) {
  return engine == Engine::Unity ? OutputFormat::R16 : OutputFormat::Png;
}

// Returns the fault as text, or an empty string when there is none. In that case it also fills in
// settings.format, so that convert_one takes the engine's format from there and not from the
// image's extension; after a fault the settings are unchanged.
std::string heightmap_options_fault(Settings &settings) {
  const Engine engine = *engine_named(settings.heightmap);
  const std::string option =
      std::string("--heightmap=") + heightmap::engine_name(engine);
  const FormatInfo &implied = format_info(heightmap_format(engine));
  if (!settings.format.empty() && settings.format != implied.name)
    return option + " writes the " + implied.name + " format; --format " +
           settings.format + " says otherwise (leave --format out)";
  settings.format = implied.name;
  return "";
}

// Here .raw is accepted for Unity although format_of_name would take it for TGA; this works
// because heightmap_options_fault has set the format by name. Standard output has no name to
// check.
std::string heightmap_name_fault(const Settings &settings,
                                 const std::string &image) {
  if (image == "-")
    return "";
  const Engine engine = *engine_named(settings.heightmap);
  const std::string extension = extension_of(image);
  if (engine == Engine::Unity ? extension == "r16" || extension == "raw"
                              : extension == "png")
    return "";
  return image + ": --heightmap=" + heightmap::engine_name(engine) +
         (engine == Engine::Unity
              ? " writes a raw 16-bit heightmap; name it .r16 or .raw"
              : " writes a 16-bit PNG heightmap; name it .png");
}

// The suffix is added to the whole name, dem.r16 giving dem.r16.json, so dem.r16 and dem.png in
// one folder do not share a sidecar.
std::string heightmap_json_name(const std::string &image) {
  return image + ".json";
}

std::uint64_t heightmap_bytes(Engine engine, std::int32_t rows,
                              std::int32_t columns) {
  // Widened before multiplying: 50000 rows by 50000 columns make 2.5 billion cells, more than 32
  // signed bits hold.
  const std::uint64_t cells =
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
  // size_for takes the columns before the rows, the reverse of this function; both are plain
  // integers, so a swap would compile unnoticed.
  const std::optional<heightmap::Size> size =
      heightmap::size_for(engine, columns, rows);
  // Too large for the engine: refused before the samples are made.
  const std::uint64_t samples =
      size ? static_cast<std::uint64_t>(size->rows) *
                 static_cast<std::uint64_t>(size->columns)
           : 0;
  return cells * 14 + samples * 10;
}

std::string write_heightmap(
    const Transfer &transfer, const CellDescription &cells,
    const Settings &settings, SafeOutput &output, Console &console,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster) {
  // The JSON's extent needs the cell size, which only the placement gives.
  georef::Placement placement;
  // Asked before the heights are read, so a transfer without a usable placement is refused before
  // that work is done.
  if (!read_placement(transfer.reference_modules(), console, false, placement))
    fatal(output.shown(),
          "a heightmap needs the cell size from the transfer's IREF, RSDF, "
          "LDEF and XREF modules, which do not give it");
  say_placement(console, placement);
  return write_heightmap(read_heights(transfer, cells, before_raster),
                         placement, cells, settings, output, console);
}

std::string write_heightmap(HeightGrid grid, const georef::Placement &placement,
                            const CellDescription &cells,
                            const Settings &settings, SafeOutput &output,
                            Console &console) {
  const Engine engine = *engine_named(settings.heightmap);
  // The cell sizes go in without their sign. The last value is the metres in one unit of height,
  // and whatever is not in feet counts as metres.
  heightmap::Elevations elevations{
      std::move(grid), std::fabs(placement.cell_width),
      std::fabs(placement.cell_height),
      cells.schema.unit == sdts::HeightUnit::Feet ? heightmap::us_survey_foot_m
                                                  : 1.0};
  // Copied now because the elevations are moved into build below and their grid must not be read
  // afterwards. The counts reported are therefore the transfer's own, not those of the finished
  // map, which map.size holds.
  const std::int32_t rows = elevations.grid.rows;
  const std::int32_t columns = elevations.grid.columns;
  // Stays empty unless the user fixed a range, which leaves the choice of scale to build.
  std::optional<heightmap::Scale> range;
  if (settings.fixed_range)
    range = heightmap::Scale{static_cast<double>(settings.range_min),
                             static_cast<double>(settings.range_max)};
  const heightmap::Heightmap map =
      heightmap::build(engine, std::move(elevations), range, output.shown());

  say(console, std::string("heightmap:  ") + heightmap::engine_name(engine) +
                   (engine == Engine::Unity
                        ? " (r16: 16-bit little-endian, south row first)"
                        : " (16-bit grayscale PNG, north row first)"));
  say(console, "nrows is:  " + std::to_string(rows));
  say(console, "ncols is:  " + std::to_string(columns));
  say_figures(console, map.json);
  write_image(output, engine, map);
  return map.json;
}

// Gives null when the image replaces no named file, as there is then nothing to stand beside;
// convert_one tests for that. Otherwise the file is complete on return but not yet in place: the
// caller owns it and commits it together with the image.
std::unique_ptr<SafeOutput> heightmap_sidecar(const SafeOutput &image,
                                              const std::string &json) {
  if (!image.replaces())
    return nullptr;
  // The folder and name are those of the file the image replaces, and the last argument is the
  // name as messages show it.
  auto sidecar = std::make_unique<SafeOutput>(
      image.folder(), heightmap_json_name(image.name()),
      heightmap_json_name(image.shown()));
  if (!platform::write_all(sidecar->descriptor(), json.data(), json.size(),
                           ENOSPC))
    fatal(sidecar->shown(), "cannot write", errno);
  return sidecar;
}
