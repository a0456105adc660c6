// The conversions that write the heights themselves (GeoTIFF, and the
// 16-bit PNG and raw heightmaps), and what the picture of a float
// transfer is made from.
#ifndef VALDOREN_APP_HEIGHTS_H
#define VALDOREN_APP_HEIGHTS_H

#include "app/formats.h"
#include "app/settings.h"
#include "app/transfer.h"
#include "georef/aux_xml.h"
#include "georef/reference.h"
#include "geotiff/writer.h"
#include "io/safe_output.h"
#include "raster/heights.h"
#include "sdts/descriptors.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

class Console;

// What the transfer's DDSH, DDOM and IDEN modules say, each where it is
// there.
struct CellDescription {
  bool has_schema = false; // without DDSH: 16-bit cells of no known unit
  sdts::CellSchema schema;
  sdts::CellDomain domain;
  bool has_identification = false;
  sdts::Identification identification;
};
// `schema_only`: what the picture needs: DDSH, and DDOM for float cells.
CellDescription describe_cells(const Transfer &transfer,
                               bool schema_only = false);

// The transfer's cells as stored, north row first. `before_raster`, if
// given, is called with the counts before the grid's memory is taken.
HeightGrid read_heights(
    const Transfer &transfer, const CellDescription &cells,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster);

// What a written heightmap's values mean: for png and r16, their NoData,
// Scale and Offset, which the .aux.xml beside them declares.
struct WrittenHeights {
  bool scaled = false;
  georef::HeightBand band;
};

// A GeoTIFF's GeoKeys and tags from the raster's placement.
void place_geotiff(GeoTiffSettings &s, const georef::Placement &p);

// Writes the heights in `format` (not TGA) through `output`: a GeoTIFF
// placed by the transfer's reference modules when `georef` and they are
// there, the others to be placed by their sidecars; the dialogue's kind of
// lines go to `console`.
WrittenHeights write_heights(
    const Transfer &transfer, const CellDescription &cells, OutputFormat format,
    const Settings &settings, bool georef, SafeOutput &output, Console &console,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster);

// Streams what `encode` writes to `output` as it is encoded: no second copy
// of the image in memory. A failed write or encoding stops the run.
void write_encoded(SafeOutput &output,
                   const std::function<void(std::ostream &)> &encode);

// Writes `grid` as a png, r16 or png8 heightmap through `output`, the
// dialogue's kind of lines to `console`; what the values mean comes back.
WrittenHeights write_scaled_heights(const HeightGrid &grid,
                                    const CellDescription &cells,
                                    OutputFormat format,
                                    const Settings &settings,
                                    SafeOutput &output, Console &console);

// For the picture of a float transfer: its cell module as 16-bit cells,
// rounded to whole units (see sdts::rounded_cell_module).
std::shared_ptr<std::istream> rounded_cells(
    const Transfer &transfer, const CellDescription &cells,
    const std::function<void(std::int16_t, std::int16_t)> &before_raster);

#endif
