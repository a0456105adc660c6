// Writes small ISO 8211 modules of an SDTS DEM transfer: the sample
// generator and the tests build their LDEF and CEL0 files with it.
#ifndef VALDOREN_SDTS_WRITER_H
#define VALDOREN_SDTS_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace sdts_writer {

constexpr char unit_terminator = 0x1f;
constexpr char field_terminator = 0x1e;

struct Field {
  std::string tag;  // four characters
  std::string data; // with its own terminator(s)
};

// One ISO 8211 record: leader, directory and field area. `length_digits` and
// `position_digits` size the directory entries (the leader's entry map).
std::string record(char leader_id, const std::vector<Field> &fields,
                   int length_digits, int position_digits);

// The field area of a record alone: what a record without leader holds.
std::string field_area(const std::vector<Field> &fields);

// The LDEF module of a transfer whose raster has the given counts; its row
// count stands at byte 267 and the column count right after it.
std::string ldef_module(int rows, int columns);

// The cell module's data descriptive record; `cell_format` is the format
// controls of its cell-values field.
std::string cel0_ddr(const std::string &cell_format = "(B(16))");

// The fields of the data record that holds one raster row (row counted
// from 1): record ID, cell address, then the cell values, high byte first.
std::vector<Field> row_fields(int row, const std::vector<std::int16_t> &cells);

// How the data records of a cell module follow one another.
enum class Layout {
  AllD,          // every record with its own leader and directory
  RThenBare,     // one 'R' record, then records without leader (as USGS did)
  DThenRThenBare // some 'D' records, one 'R', the rest without leader
};

// The directory's field length widths of the two postings: three digits in
// a 30 m cell module, four in a 10 m one, whose rows are longer than 499
// cells. Rows too long for four digits need five.
constexpr int length_digits_30m = 3;
constexpr int length_digits_10m = 4;

// A whole cell module: the DDR, then one record per row in row order, with
// field lengths of `length_digits` digits in the leaders' directories.
std::string cel0_module(const std::vector<std::vector<std::int16_t>> &rows,
                        Layout layout, int length_digits = length_digits_30m);

// A cell module of 32-bit IEEE float cells (BFP32), high byte first: its
// DDR declares them (B(32)).
std::string cel0_float_module(const std::vector<std::vector<float>> &rows,
                              Layout layout,
                              int length_digits = length_digits_30m);

// The DDSH module of the cells: their format ("BI16", "BFP32"), unit
// ("METERS", "FEET") and precision, as USGS writes them.
std::string ddsh_module(const std::string &format, const std::string &unit,
                        const std::string &precision = "1.00000000");

// The DDOM module: the void and fill values with USGS's descriptions, and
// the minimum and maximum elevation.
std::string ddom_module(const std::string &void_value = "-32767",
                        const std::string &fill_value = "-32766",
                        const std::string &unit = "METERS");

// The IDEN module: the quad's title, map date and creation date.
std::string iden_module(const std::string &title, const std::string &map_date,
                        const std::string &creation_date);

// Writes bytes to a file; false when that fails.
bool write_file(const std::string &path, const std::string &bytes);

} // namespace sdts_writer

#endif
