/*
 * Turns a transfer's cells into files of heights. describe_cells gathers the descriptor modules,
 * read_heights then decodes the cells by what they say, so a description must exist before a grid
 * is read. write_heights joins the two: a GeoTIFF is built in memory and carries its own place,
 * and the other formats go to write_scaled_heights, which streams them through write_encoded. The
 * WrittenHeights that comes back tells the caller whether the stored values need a scale and
 * offset to be read as elevations. A failed write ends in fatal, with the output's shown name.
 */
#include "app/heights.h"

#include "app/sidecar_files.h"

#include "console/console.h"
#include "georef/crs.h"
#include "georef/reference.h"
#include "georef/sidecars.h"
#include "geotiff/writer.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/output_buffer.h"
#include "io/platform/platform.h"
#include "png/png_writer.h"
#include "raster/height_scale.h"
#include "raster/picture.h"
#include "sdts/cell_grid.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace {

void say(Console &console, const std::string &line) {
  console.write(line + "\n");
}

// The raster's place from the reference modules, as the sidecars read it;
// false (told as the sidecars tell it) when it cannot be had.
bool placement_of(const Transfer &transfer, Console &console, bool warnings,
                  georef::Placement &placement) {
  // A failure here ends the matter without a line from say_placement, and the caller must not use
  // `placement` after false.
  if (!read_placement(transfer.reference_modules(), console, warnings,
                      placement))
    return false;
  say_placement(console, placement);
  return true;
}

void write_file(SafeOutput &output, const std::string &bytes) {
  if (!platform::write_all(output.descriptor(), bytes.data(), bytes.size(),
                           ENOSPC))
    fatal(output.shown(), "cannot write", errno);
}

std::string shortest_float(float v) {
  return georef::shortest(static_cast<double>(v));
}

// The 16-bit heightmaps (png, r16) and the 8-bit picture (png8).
} // namespace

// An absent module is known by its empty shown name and leaves its part of the description at the
// defaults, so the caller must look at has_schema and has_identification before trusting a unit or
// a title. The one `file` serves all the modules in turn, each being parsed before the next is
// opened.
CellDescription describe_cells(const Transfer &transfer, bool schema_only) {
  CellDescription d;
  ModuleFile file;
  const ModuleSource ddsh = transfer.find_module("ddsh");
  if (!ddsh.shown().empty()) {
    d.schema = sdts::read_ddsh(ddsh.open_or_stop(file), ddsh.shown());
    d.has_schema = true;
  } else {
    d.schema.format = "BI16, taken so without a DDSH module";
  }
  // A 16-bit picture's map needs no more: it takes every cell at -1000 or
  // below for no data. A float one's cells are rounded first, those
  // without data kept apart by DDOM's values.
  const bool floating = d.schema.type == sdts::CellType::Float32;
  // The schema has to be read before this point, since the cell type decides how much more is
  // needed: with `schema_only`, 16-bit cells stop here, float cells go on to DDOM, and neither
  // reaches IDEN.
  if (schema_only && !floating)
    return d;
  const ModuleSource ddom = transfer.find_module("ddom");
  if (!ddom.shown().empty())
    d.domain = sdts::read_ddom(ddom.open_or_stop(file), ddom.shown());
  if (schema_only)
    return d;
  const ModuleSource iden = transfer.find_module("iden");
  if (!iden.shown().empty()) {
    d.identification = sdts::read_iden(iden.open_or_stop(file), iden.shown());
    d.has_identification = true;
  }
  return d;
}

// The size comes from LDEF and the cells from CEL0, so LDEF is read first and its counts are
// passed on to the cell reader. Both go through the same `file`, which is free again once the
// counts are held.
HeightGrid read_heights(
    const Transfer &transfer, const CellDescription &cells,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster) {
  ModuleFile file;
  const ModuleSource ldef = transfer.find_module("ldef");
  const sdts::LayerCounts counts =
      sdts::read_layer_counts(ldef.open_or_stop(file), ldef.shown());
  // Called while the grid's memory is still untaken, so a callback that stops the run on a wrong
  // size does so cheaply. write_mosaic relies on this to refuse a transfer whose counts have
  // changed.
  if (before_raster)
    before_raster(static_cast<std::int16_t>(counts.rows),
                  static_cast<std::int16_t>(counts.columns));
  const ModuleSource cel0 = transfer.find_module("cel0");
  const std::string &cel0_shown = cel0.shown();
  try {
    return sdts::read_cell_grid(cel0.open_or_stop(file), cel0_shown, counts,
                                cells.schema, cells.domain);
  } catch (const std::bad_alloc &) {
    // Only running out of memory is caught here, to name the raster's size in the message; another
    // exception passes through to the caller.
    fatal(cel0_shown, "not enough memory for a raster of " +
                          std::to_string(counts.rows) + " rows and " +
                          std::to_string(counts.columns) + " columns");
  }
}

// The stream owns the rounded module, so it stays readable after the grid, a local, is freed on
// return.
std::shared_ptr<std::istream> rounded_cells(
    const Transfer &transfer, const CellDescription &cells,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster) {
  const HeightGrid grid = read_heights(transfer, cells, before_raster);
  return std::make_shared<std::istringstream>(sdts::rounded_cell_module(grid));
}

// Streams what `encode` writes to the output as it is encoded: no second
// copy of the image in memory.
void write_encoded(SafeOutput &output,
                   const std::function<void(std::ostream &)> &encode) {
  // The buffer holds 65536 bytes, so an encoder that writes row by row does not cost a system call
  // for each small write.
  DescriptorBuffer buffer(1 << 16);
  if (!buffer.open(output.descriptor()))
    fatal(output.shown(), "cannot write", errno);
  std::ostream out(&buffer);
  encode(out);
  // What the stream still holds must reach the buffer before it is closed, and the close comes
  // before the verdict because the last bytes can fail there too.
  out.flush();
  const bool closed = buffer.close();
  if (!closed || !out) {
    // The buffer may have no error number of its own to give, and then the failure is told as a
    // full disk. A failed close or a bad stream counts as a write error; a stream that merely has
    // its fail bit set means that the encoder gave up, which gets the other message.
    const int failure = buffer.failure() != 0 ? buffer.failure() : ENOSPC;
    if (!closed || out.bad())
      fatal(output.shown(), "cannot write", failure);
    fatal(output.shown(), "cannot encode the image (out of memory?)");
  }
}

WrittenHeights write_scaled_heights(const HeightGrid &grid,
                                    const CellDescription &cells,
                                    OutputFormat format,
                                    const Settings &settings,
                                    SafeOutput &output, Console &console) {
  const FormatInfo &info = format_info(format);
  say(console, std::string("format:  ") + info.name + " (" + info.what + ")");
  say(console, "nrows is:  " + std::to_string(grid.rows));
  say(console, "ncols is:  " + std::to_string(grid.columns));
  WrittenHeights written;
  // The 8-bit picture leaves early with `written` untouched: its grays get no scale or offset, so
  // `scaled` stays false and no band is declared for it.
  if (format == OutputFormat::Png8) {
    const std::vector<std::uint8_t> levels = picture_levels(
        grid, settings.fixed_range, settings.range_min, settings.range_max);
    say(console, "NoData value:  none (cells without data are gray 0, black, "
                 "as in the TGA)");
    write_encoded(output, [&](std::ostream &out) {
      write_png_gray8(out, grid.rows, grid.columns, levels.data());
    });
    return written;
  }
  const raster::ScaledHeights scaled =
      settings.fixed_range
          ? raster::scale_heights(grid.rows, grid.columns, grid.values.data(),
                                  grid.valid.data(), settings.range_min,
                                  settings.range_max)
          : raster::scale_heights(grid.rows, grid.columns, grid.values.data(),
                                  grid.valid.data());
  written.scaled = true;
  // These figures turn a stored value back into an elevation, value * scale + offset. With a scale
  // of 0.01 and an offset of 99.99, value 1 is 100 and value 65535 is 755.34; value 0 is kept
  // apart for cells without data.
  written.band.scale = scaled.scale;
  written.band.offset = scaled.offset;
  written.band.no_data = raster::no_height;
  written.band.unit = sdts::unit_symbol(cells.schema.unit);
  // The blank belongs to the unit, so that a transfer of no known unit leaves no trailing space on
  // the line.
  const std::string unit =
      written.band.unit.empty() ? "" : " " + written.band.unit;
  if (scaled.valid == 0)
    say(console, "elevations:  none (every cell is void or fill)");
  else
    say(console, "values 1 to 65535:  elevations " +
                     georef::shortest(scaled.low) + " to " +
                     georef::shortest(scaled.high) + unit +
                     (settings.fixed_range ? " (--range; outside held)" : ""));
  say(console, "NoData value:  0 (void and fill cells)");
  say(console, "scale:  " + georef::shortest(scaled.scale) +
                   " (elevation = value * scale + offset)");
  say(console, "offset:  " + georef::shortest(scaled.offset));
  write_encoded(output, [&](std::ostream &out) {
    if (format == OutputFormat::Png)
      write_png_gray16(out, grid.rows, grid.columns, scaled.values.data());
    else
      write_r16(out, grid.rows, grid.columns, scaled.values.data());
  });
  return written;
}

// Sets everything that depends on the place at once, `placed` included, for a single transfer and
// for a mosaic alike. The citation and the EPSG code both come from the same datum and zone, so
// they cannot disagree.
void place_geotiff(GeoTiffSettings &s, const georef::Placement &p) {
  s.placed = true;
  s.left = p.left;
  s.top = p.top;
  s.cell_width = p.cell_width;
  s.cell_height = p.cell_height;
  s.epsg = georef::utm_epsg(p.system.datum, p.system.zone);
  s.citation = georef::crs_name(p.system);
}

WrittenHeights write_heights(
    const Transfer &transfer, const CellDescription &cells, OutputFormat format,
    const Settings &settings, bool georef, SafeOutput &output, Console &console,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster) {
  const HeightGrid grid = read_heights(transfer, cells, before_raster);
  // `georef` has no part in this branch: these formats cannot hold a place, and their sidecars are
  // the caller's work.
  if (format != OutputFormat::Tif)
    return write_scaled_heights(grid, cells, format, settings, output, console);
  const bool floating = cells.schema.type == sdts::CellType::Float32;

  // The extremes of the cells with data, for the lines shown.
  float lowest = 0, highest = 0;
  // The first cell with data sets both extremes, whatever they held. With heights of 120 and 340,
  // 120 becomes both, then 340 raises the highest alone; starting from the zeros instead would
  // show 0 as the lowest.
  bool any = false;
  for (std::size_t k = 0; k < grid.cells(); ++k)
    if (grid.valid[k]) {
      const float v = grid.values[k];
      lowest = any && lowest < v ? lowest : v;
      highest = any && highest > v ? highest : v;
      any = true;
    }

  GeoTiffSettings s;
  s.floating = floating;
  s.unit = sdts::unit_symbol(cells.schema.unit);
  if (cells.has_identification) {
    const sdts::Identification &id = cells.identification;
    if (!id.title.empty())
      s.metadata.emplace_back("TITLE", id.title);
    if (!id.map_date.empty())
      s.metadata.emplace_back("MAP_DATE", id.map_date);
    if (!id.creation_date.empty())
      s.metadata.emplace_back("DATASET_CREATION_DATE", id.creation_date);
  }
  if (cells.has_schema)
    s.metadata.emplace_back(
        "VERTICAL_UNIT",
        cells.schema.unit == sdts::HeightUnit::Feet ? "foot" : "metre");

  say(console, "format:  tif (GeoTIFF of " +
                   std::string(floating ? "Float32" : "Int16") +
                   " cells, DEFLATE)");
  say(console, "nrows is:  " + std::to_string(grid.rows));
  say(console, "ncols is:  " + std::to_string(grid.columns));
  if (any)
    say(console, "elevations:  " + shortest_float(lowest) + " to " +
                     shortest_float(highest) +
                     (s.unit.empty() ? "" : " " + s.unit));
  else
    say(console, "elevations:  none (every cell is void or fill)");
  say(console, "NoData value:  " + georef::shortest(s.no_data) +
                   " (void and fill cells)");

  // A stream is placed as well as a file: the GeoKeys are inside.
  georef::Placement placement;
  // With `georef` off the reference modules are not even read. When they cannot give a place, `s`
  // stays unplaced and the GeoTIFF is written all the same.
  if (georef && placement_of(transfer, console, !settings.quiet, placement)) {
    place_geotiff(s, placement);
  }
  write_file(output, geotiff_bytes(grid, s, output.shown()));
  // A GeoTIFF is not scaled to 16 bits, so the result says unscaled and has no band for an
  // .aux.xml.
  return {};
}
