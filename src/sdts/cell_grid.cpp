/*
 * Reads a raster's size from an LDEF module and its cells from a CEL0 module into a HeightGrid,
 * and writes a grid out again as a module of 16-bit cells. The counts from read_layer_counts go
 * into read_cell_grid, which takes one data record for each row, straight from the stream where
 * building the Module left it. Rows arrive with a leader of their own or in the layout of the last
 * 'R' record. rounded_cell_module goes the other way and gives each row a full leader.
 */
#include "sdts/cell_grid.h"

#include "io/errors.h"
#include "iso8211/module.h"
#include "iso8211/record.h"
#include "raster/picture.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace sdts {

namespace {

// The width of one cell in bytes as the CVLS field declares it: 2 or 4,
// 0 for anything else.
std::size_t declared_cell_bytes(const iso8211::Module &module) {
  const iso8211::FieldDefn *cvls = module.find("CVLS");
  if (!cvls || cvls->subfields.empty())
    return 0;
  const std::size_t width = cvls->subfields[0].width;
  // Cells are later read at one fixed stride, so a mix of types or widths counts as no usable
  // width. The 0 returned then matches neither width read_cell_grid may want, and the run stops
  // there.
  for (const iso8211::SubfieldDefn &s : cvls->subfields)
    if (s.type != 'B' || s.width != width)
      return 0;
  return width == 2 || width == 4 ? width : 0;
}

// `row` counts from 0, the message from 1.
[[noreturn]] void fail(const std::string &shown, std::int32_t row,
                       const std::string &what) {
  fatal(shown, "data record " + std::to_string(row + 1) + ": " + what);
}

// Reads exactly `n` bytes to `to`, or stops naming the record.
void read_exactly(std::istream &in, char *to, std::size_t n,
                  const std::string &shown, std::int32_t row,
                  std::int32_t rows) {
  in.read(to, static_cast<std::streamsize>(n));
  // The byte count decides, not the stream's state; the state only tells a read error from an
  // early end.
  if (static_cast<std::size_t>(in.gcount()) != n)
    fatal(shown, std::string(in.bad() ? "read error" : "CEL0 module ends") +
                     " in data record " + std::to_string(row + 1) + " of " +
                     std::to_string(rows) + " (one record per raster row)");
}

} // namespace

LayerCounts read_layer_counts(std::istream &ldef, const std::string &shown) {
  iso8211::Module module(ldef, shown);
  iso8211::Record r;
  if (!module.next(r))
    fatal(shown, "holds no data record");
  const iso8211::Field *f = r.find("LDEF");
  if (!f)
    fatal(shown, "data record 1 has no LDEF field");
  LayerCounts counts;
  const std::pair<std::int32_t *, const char *> wanted[] = {
      {&counts.rows, "NROW"}, {&counts.columns, "NCOL"}};
  for (const auto &w : wanted) {
    const iso8211::Subfield *s = f->find(w.second);
    if (!s)
      fatal(shown, std::string("LDEF field has no ") + w.second + " subfield");
    // Text without digits gives 0 here, which the range check below refuses along with real zeros.
    const long v = s->defn->type == 'B'
                       ? static_cast<long>(s->binary)
                       : std::strtol(s->text.c_str(), nullptr, 10);
    if (v < 1 || v > 32767)
      fatal(shown, std::string(w.second) + " " + std::to_string(v) +
                       " is not a count from 1 to 32767");
    *w.first = static_cast<std::int32_t>(v);
  }
  return counts;
}

HeightGrid read_cell_grid(std::istream &cel0, const std::string &shown,
                          LayerCounts counts, const CellSchema &schema,
                          const CellDomain &domain) {
  const iso8211::Module module(cel0, shown);
  const std::size_t cell_bytes = declared_cell_bytes(module);
  // The schema says how wide the cells should be and the module says how wide they are; both must
  // agree before a byte is decoded.
  const std::size_t wanted = schema.type == CellType::Float32 ? 4 : 2;
  if (cell_bytes != wanted) {
    const iso8211::FieldDefn *cvls = module.find("CVLS");
    fatal(shown, std::string("the cells' field (CVLS) is not of ") +
                     (wanted == 4 ? "32" : "16") + "-bit binary cells (B(" +
                     (wanted == 4 ? "32" : "16") +
                     ")), as the DDSH module's format " +
                     printable(schema.format) + " says" +
                     (cvls ? "" : ": the module has no CVLS field"));
  }

  HeightGrid grid;
  grid.rows = counts.rows;
  grid.columns = counts.columns;
  // Address space for the whole grid, but memory only for the rows read:
  // counts that the module does not fill cost only the rows it holds.
  grid.values.reserve(grid.cells());
  grid.valid.reserve(grid.cells());

  // Where the cells stand in a record laid out as the last 'R' one.
  bool have_layout = false;
  std::size_t area_length = 0, cells_at = 0, cells_length = 0;
  std::string record;
  const auto columns = static_cast<std::size_t>(grid.columns);
  for (std::int32_t row = 0; row < grid.rows; ++row) {
    // These 24 bytes are a leader only if the identifier at index 6 is 'D' or 'R'. Otherwise they
    // are already the start of the row's field area.
    record.assign(iso8211::leader_size, '\0');
    read_exactly(cel0, &record[0], iso8211::leader_size, shown, row, grid.rows);
    std::string_view cells;
    const char id = record[6];
    if (id == 'D' || id == 'R') {
      iso8211::Leader leader;
      std::vector<iso8211::RawField> fields;
      try {
        leader = iso8211::parse_leader(record, false);
        record.resize(leader.record_length);
        read_exactly(cel0, &record[iso8211::leader_size],
                     leader.record_length - iso8211::leader_size, shown, row,
                     grid.rows);
        fields = iso8211::split_fields(record, leader);
      } catch (const Fault &e) {
        fail(shown, row, e.what());
      }
      for (const iso8211::RawField &f : fields)
        if (f.tag == "CVLS")
          cells = f.bytes;
      // A null pointer means the field was not found. A field that is present but empty still
      // points into the record and gives a row without data.
      if (cells.data() == nullptr)
        fail(shown, row, "has no CVLS field");
      if (id == 'R') {
        have_layout = true;
        // Offsets are kept relative to the field area, because the records that follow carry
        // neither leader nor directory. An 'R' record of 236 bytes with base address 35 leaves 201
        // bytes for each follower, 24 of them read before its kind is known and 177 after.
        area_length = leader.record_length - leader.base_address;
        cells_at = static_cast<std::size_t>(cells.data() - record.data()) -
                   leader.base_address;
        cells_length = cells.size();
      }
    } else {
      if (!have_layout)
        fail(shown, row, "has no leader and follows no 'R' record");
      // The resize keeps the 24 bytes already read and the rest is appended. With a shorter area
      // those 24 bytes would have run into the next record.
      if (area_length > iso8211::leader_size) {
        record.resize(area_length);
        read_exactly(cel0, &record[iso8211::leader_size],
                     area_length - iso8211::leader_size, shown, row, grid.rows);
      } else {
        fail(shown, row,
             "has no leader and its 'R' record is too short to "
             "be read without one");
      }
      // The view is taken after the resize, which may move the string's storage.
      cells = std::string_view(record).substr(cells_at, cells_length);
    }

    // The division drops a trailing odd byte: 7 bytes of 2-byte cells make 3 cells. Cells past the
    // column count are ignored, and those a short record lacks keep the void value and valid 0 set
    // below.
    const std::size_t count = cells.size() / cell_bytes;
    const std::size_t stored = count < columns ? count : columns;
    const std::size_t row_at = static_cast<std::size_t>(row) * columns;
    grid.values.resize(row_at + columns, static_cast<float>(domain.void_value));
    grid.valid.resize(row_at + columns, 0);
    // Row pointers are taken only after both resizes.
    float *values = &grid.values[row_at];
    std::uint8_t *valid = &grid.valid[row_at];
    const auto *bytes = reinterpret_cast<const unsigned char *>(cells.data());
    for (std::size_t j = 0; j < stored; ++j) {
      const unsigned char *b = bytes + j * cell_bytes;
      float v;
      if (cell_bytes == 2) {
        // High byte first, then through the unsigned type to the signed one: bytes FF 85 give
        // 65413, which becomes -123.
        v = static_cast<float>(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(b[0] << 8 | b[1])));
      } else {
        // IEEE single, high byte first, whatever the machine's order.
        const std::uint32_t u = std::uint32_t{b[0]} << 24 |
                                std::uint32_t{b[1]} << 16 |
                                std::uint32_t{b[2]} << 8 | b[3];
        std::memcpy(&v, &u, sizeof v);
      }
      values[j] = v;
      const double d = v;
      // The value stays in the grid even when it is void, fill or not finite; only this flag tells
      // that it is no elevation.
      valid[j] =
          std::isfinite(v) && d != domain.void_value && d != domain.fill_value
              ? 1
              : 0;
    }
  }
  return grid;
}

namespace {

// Pads with zeros on the left, so 18 in width 3 is 018. A number wider than `width` is not cut and
// would shift every character after it, so callers must keep within the width.
std::string digits(std::size_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

} // namespace

std::string rounded_cell_module(const HeightGrid &grid) {
  const char ut = 0x1f, ft = 0x1e;
  // The DDR: a file title and the cells' field, entry map 3, 4, 0, 4.
  const std::string title = std::string("0000;&CELL VALUES") + ft;
  const std::string cvls = std::string("2600;&CELL VALUES") + ut +
                           "*ELEVATION" + ut + "(B(16))" + ft;
  // Each entry is a tag of 4, a length of 3 and a position of 4 characters. The title is 18 bytes
  // long, so CVLS starts at 0018.
  const std::string directory = "0000" + digits(title.size(), 3) + "0000" +
                                "CVLS" + digits(cvls.size(), 3) +
                                digits(title.size(), 4) + ft;
  const std::size_t ddr_base = 24 + directory.size();
  // The directory is 23 bytes, so the base is 24 + 23 = 47 and the whole record 47 + 18 + 37 =
  // 102.
  const std::size_t ddr_length = ddr_base + title.size() + cvls.size();
  std::string out = digits(ddr_length, 5) + "2LE1 06" + digits(ddr_base, 5) +
                    " ! 3404" + directory + title + cvls;

  // Each row: one field, entry map 5, 1, 0, 4.
  const auto columns = static_cast<std::size_t>(grid.columns);
  // Two bytes a cell and the field terminator. Even 32767 columns give a field of 65535 and a
  // record of 65570, which still fit five digits.
  const std::size_t field = 2 * columns + 1;
  const std::size_t base = 24 + 4 + 5 + 1 + 1;
  // The same for every row, so it is built once. Its size must equal `base`, 35 bytes.
  const std::string head = digits(base + field, 5) + " D     " +
                           digits(base, 5) + "   5104" + "CVLS" +
                           digits(field, 5) + "0" + ft;
  out.reserve(out.size() +
              static_cast<std::size_t>(grid.rows) * (head.size() + field));
  for (std::size_t i = 0; i < static_cast<std::size_t>(grid.rows); ++i) {
    out += head;
    for (std::size_t j = 0; j < columns; ++j) {
      const std::size_t k = i * columns + j;
      // The bits are split high byte first, as read_cell_grid joins them: -2 becomes FF FE. Cells
      // without data come from picture_cell as -32767.
      const auto u = static_cast<std::uint16_t>(picture_cell(grid, k));
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xff);
    }
    out += ft;
  }
  return out;
}

} // namespace sdts
