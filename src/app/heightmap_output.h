// --heightmap=ENGINE: the transfer as a heightmap Unity or Unreal imports
// as it is (heightmap/build.h), its name and format checked against the
// engine's, and the JSON sidecar beside it that says how large it is.
#ifndef VALDOREN_APP_HEIGHTMAP_OUTPUT_H
#define VALDOREN_APP_HEIGHTMAP_OUTPUT_H

#include "app/formats.h"
#include "app/heights.h"
#include "app/settings.h"
#include "app/transfer.h"
#include "georef/reference.h"
#include "heightmap/preset.h"
#include "io/safe_output.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Console;

// The engine --heightmap names (any letter case), or none.
std::optional<heightmap::Engine> engine_named(const std::string &name);
// "unity, unreal", for messages.
std::string engine_names();

// The format the engine's heightmap is written in: r16 for Unity, the
// 16-bit PNG for Unreal.
OutputFormat heightmap_format(heightmap::Engine engine);

// With --heightmap: what is wrong with --format or --any-name beside it, or
// "" when nothing is; then `settings.format` names the engine's format, so
// that the catalogue names its outputs for it.
std::string heightmap_options_fault(Settings &settings);
// What is wrong with OUTPUT's name for the engine's heightmap, or "": a
// Unity heightmap is named .r16 or .raw, an Unreal one .png (any case);
// standard output ("-") takes either.
std::string heightmap_name_fault(const Settings &settings,
                                 const std::string &image);

// The sidecar's name: the output's whole name with ".json" added.
std::string heightmap_json_name(const std::string &image);

// The memory a heightmap of a transfer of `rows` x `columns` cells takes at
// its peak, in bytes, for a catalogue's budget: the heights' grid and the
// fill's own (about 14 bytes a cell), then the engine's samples and their
// levels (6 bytes a sample of the engine's size, which may hold four times
// the transfer's cells; counted as 10, for the encoder, which writes row by
// row, and the allocator's slack).
std::uint64_t heightmap_bytes(heightmap::Engine engine, std::int32_t rows,
                              std::int32_t columns);

// Writes the transfer's heightmap through `output` and returns its JSON
// sidecar's text; the -v lines (the engine, the resolution and the
// sidecar's figures) go to `console`. The cell size comes from the
// transfer's reference modules, the elevations' unit from DDSH (metres
// without it). Stops when the transfer is not placed, holds no elevation,
// or is larger than the engine's largest heightmap.
std::string write_heightmap(
    const Transfer &transfer, const CellDescription &cells,
    const Settings &settings, SafeOutput &output, Console &console,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster);

// The same for a grid already read (a mosaic's), placed at `placement`.
std::string write_heightmap(HeightGrid grid, const georef::Placement &placement,
                            const CellDescription &cells,
                            const Settings &settings, SafeOutput &output,
                            Console &console);

// The sidecar written to a new file beside the file `image` replaces, for
// the caller to put in place with it; null when the image replaces no file
// (standard output, a FIFO), which has no place beside it.
std::unique_ptr<SafeOutput> heightmap_sidecar(const SafeOutput &image,
                                              const std::string &json);

#endif
