// What a transfer says of its cells beside the cell module itself: DDSH
// (their format and unit), DDOM (the values that mean no data) and IDEN
// (the quad's title and dates).
#ifndef VALDOREN_SDTS_DESCRIPTORS_H
#define VALDOREN_SDTS_DESCRIPTORS_H

#include <cstdint>
#include <istream>
#include <string>

namespace sdts {

enum class CellType { Int16, Float32 };
enum class HeightUnit { Unknown, Metres, Feet };

struct CellSchema {
  CellType type = CellType::Int16;
  HeightUnit unit = HeightUnit::Unknown;
  double precision = 0; // PREC; 0 when not given
  std::string format;   // as written: "BI16"
};

// The DDSH module's record for the elevation cells (the first record of
// type CELL, else the first record). Stops naming `shown` when the module
// cannot be read, or names a cell format (FMT) other than BI16 and BFP32
// or a unit (UNIT) other than METERS and FEET.
CellSchema read_ddsh(std::istream &in, const std::string &shown);

// The values that stand for no data. Without a DDOM module they are the
// DEM profile's own.
struct CellDomain {
  double void_value = -32767;
  double fill_value = -32766;
};

// The DDOM module's VALUE records: the one described as a void area and
// the one described as fill. Stops naming `shown` when it cannot be read.
CellDomain read_ddom(std::istream &in, const std::string &shown);

struct Identification {
  std::string title;         // TITL: "OREGON BASIN, WY-24000"
  std::string map_date;      // MPDT
  std::string creation_date; // DCDT
};

// The IDEN module's first record. Stops naming `shown` when it cannot be
// read.
Identification read_iden(std::istream &in, const std::string &shown);

// "m" or "ft", as GDAL names a band's unit; "" when unknown.
const char *unit_symbol(HeightUnit unit);

} // namespace sdts

#endif
