/*
 * Joins several transfers into one raster and writes it in the format asked for. A first pass over
 * the transfers reads only their size, schema and place and checks each against the first, whose
 * cells define the grid. The union of the extents, the size limits and the clashes between output
 * and inputs are settled before a second pass reads the cells, one transfer at a time, into the
 * mosaic. One of four branches then writes the image, and the image and its sidecars are put in
 * place together at the end. Later steps count on the earlier checks, so their order matters.
 */
#include "app/mosaic.h"

#include "app/formats.h"
#include "app/heightmap_output.h"
#include "app/heights.h"
#include "app/sidecar_files.h"
#include "app/transfer.h"
#include "console/console.h"
#include "converter/job.h"
#include "georef/crs.h"
#include "georef/reference.h"
#include "georef/sidecars.h"
#include "geotiff/writer.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"
#include "io/safe_output.h"
#include "sdts/cel0.h"
#include "sdts/cell_grid.h"
#include "valdoren.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace {

using platform::FileStatus;

void say(Console &console, const std::string &line) {
  console.write(line + "\n");
}

// What the survey learns of one transfer before any cell is read.
struct Piece {
  // The name as the caller gave it: messages quote it, and the second pass finds the transfer
  // again by it.
  std::string given;
  sdts::LayerCounts counts;
  sdts::CellSchema schema;
  georef::Placement placement;
  // Counted from the first transfer's corner at first, and so negative for a piece lying north or
  // west of it; write_mosaic later shifts both to count from the mosaic's corner.
  std::int64_t row = 0, column = 0; // its top-left cell in the mosaic
};

// The transfer's place on the ground, which a mosaic cannot do without.
georef::Placement placement_of(const Transfer &transfer,
                               const std::string &given) {
  const ReferenceModules m = transfer.reference_modules();
  if (!m.missing.empty())
    fatal(given, "cannot be placed in a mosaic: " + m.missing);
  // The leading :: picks the one-argument function of the global namespace, not the one being
  // defined here.
  return ::placement_of(m);
}

const char *datum_name(georef::Datum d) {
  switch (d) {
  case georef::Datum::Nad27:
    return "NAD27";
  case georef::Datum::Nad83:
    return "NAD83";
  case georef::Datum::Wgs72:
    return "WGS72";
  case georef::Datum::Wgs84:
    return "WGS84";
  }
  // Reached only by a value outside the four cases above.
  return "?";
}

const char *type_name(sdts::CellType t) {
  return t == sdts::CellType::Float32 ? "32-bit float (BFP32)"
                                      : "16-bit (BI16)";
}

// An unknown unit would come out as metres, so callers must rule it out first, as misfit does.
const char *unit_name(sdts::HeightUnit u) {
  return u == sdts::HeightUnit::Feet ? "feet" : "metres";
}

// Square cells get one figure, as in "30 m", others width by height, as in "10 x 30 m".
std::string cell_size(const georef::Placement &p) {
  return p.cell_width == p.cell_height
             ? georef::shortest(p.cell_width) + " m"
             : georef::shortest(p.cell_width) + " x " +
                   georef::shortest(p.cell_height) + " m";
}

// How far `offset` cells lies past a whole number of them, 0 to 1.
double off_grid(double offset) {
  // Rounding down, not towards zero, keeps the part from being negative: an offset of -0.25 gives
  // 0.75.
  const double part = offset - std::floor(offset);
  // Division leaves tiny errors on either side of a whole number, so both ends count as on the
  // grid: 12.9999999 has a part of 0.9999999 and gives 0, while 12.25 gives 0.25.
  return part < 1e-6 || part > 1 - 1e-6 ? 0 : part;
}

// The first difference between `p` and the grid's transfer that keeps it
// out of the mosaic, as the end of a message; "" when it fits.
std::string misfit(const Piece &p, const Piece &grid) {
  // The order of the tests matters. Corners can be compared in cells only when datum, zone and
  // cell size agree, so the offset is tested last, and the user is told of the more basic
  // difference first.
  const georef::Placement &a = p.placement, &g = grid.placement;
  const std::string theirs = ", the mosaic's grid (" + grid.given + ") ";
  if (a.system.datum != g.system.datum)
    return std::string("is on the datum ") + datum_name(a.system.datum) +
           theirs + "on " + datum_name(g.system.datum);
  if (a.system.zone != g.system.zone)
    return "is in UTM zone " + std::to_string(a.system.zone) + theirs +
           "in zone " + std::to_string(g.system.zone);
  // The tolerance is relative to the cell: 30 m cells may differ by 0.00000003 m, which forgives
  // rounding in the figures but not a different size.
  if (std::fabs(a.cell_width - g.cell_width) > 1e-9 * g.cell_width ||
      std::fabs(a.cell_height - g.cell_height) > 1e-9 * g.cell_height)
    return "has cells of " + cell_size(a) + theirs + "of " + cell_size(g);
  if (p.schema.type != grid.schema.type)
    return std::string("holds ") + type_name(p.schema.type) + " cells" +
           theirs + type_name(grid.schema.type) + " ones";
  if (p.schema.unit != grid.schema.unit &&
      p.schema.unit != sdts::HeightUnit::Unknown &&
      grid.schema.unit != sdts::HeightUnit::Unknown)
    return std::string("holds heights in ") + unit_name(p.schema.unit) +
           theirs + "in " + unit_name(grid.schema.unit);
  const double east = off_grid((a.left - g.left) / g.cell_width);
  // Northings fall towards the south, so the subtraction is turned round from the one for east. A
  // corner 45 m right of the grid's on 30 m cells is 1.5 cells away, which reports 0.5 of a cell
  // east.
  const double south = off_grid((g.top - a.top) / g.cell_height);
  if (east != 0 || south != 0)
    return "lies off the mosaic's grid (" + grid.given + "): its corner is " +
           georef::shortest(east) + " of a cell east and " +
           georef::shortest(south) + " of a cell south of a cell's corner";
  return "";
}

// The files given as transfers and read from them, which the output must
// not replace.
std::vector<std::pair<FileStatus, std::string>>
inputs_of(const Transfer &transfer) {
  std::vector<std::pair<FileStatus, std::string>> found;
  for (const Transfer::Input &input : transfer.inputs()) {
    FileStatus in;
    // A path whose status cannot be had is left out, so the list holds only files that can be
    // compared with an output.
    if (platform::status_of_path(input.path.c_str(), in))
      found.emplace_back(in, input.what);
  }
  return found;
}

// An LDEF module as the converter reads one: it takes only the counts,
// where USGS writes them (the row count at byte 267).
std::string counts_module(std::int32_t rows, std::int32_t columns) {
  // The 267 blanks put the row count at index 267, and the 0x1F bytes end the two numbers. A
  // mosaic of 140 rows by 190 columns gives the blanks, "140", 0x1F, "190", 0x1F.
  return std::string(267, ' ') + std::to_string(rows) + '\x1f' +
         std::to_string(columns) + '\x1f';
}

// A stream over bytes it owns: an istringstream would copy them, and the
// picture's cell module is two bytes a cell of the mosaic.
class OwnedBytes : public std::istream {
public:
  // The base class is initialised before the member, so it is handed only the address of buffer_;
  // the bytes are moved in after that.
  explicit OwnedBytes(std::string bytes)
      : std::istream(&buffer_), buffer_(std::move(bytes)) {}

private:
  struct Buffer : std::streambuf {
    explicit Buffer(std::string b) : bytes(std::move(b)) {
      // The read area covers the whole string and nothing refills it, so its end is the end of the
      // stream. The pointers aim into `bytes`, which must not be changed afterwards. Seeking is
      // not overridden, so seekg and tellg fail: this stream is for reading straight through.
      setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    }
    std::string bytes;
  } buffer_;
};

// The line drawn on a terminal while the transfers are read.
class ProgressLine {
public:
  ProgressLine(std::size_t total, bool drawn) : total_(total), drawn_(drawn) {}
  ~ProgressLine() { close(); }
  void reading(std::size_t n) {
    // The return and the erase sequence redraw the same terminal line, and the missing newline
    // keeps the cursor on it.
    if (drawn_)
      std::fprintf(stderr, "\r\033[Kmosaic: transfer %zu of %zu", n, total_);
  }
  void close() {
    if (drawn_)
      std::fputs("\r\033[K", stderr);
    // Makes a second close do nothing, so the destructor can follow an explicit close without
    // erasing a line written since.
    drawn_ = false;
  }

private:
  std::size_t total_;
  bool drawn_;
};

// Above this many transfers the reading is long enough to show.
constexpr std::size_t few_transfers = 4;

} // namespace

void write_mosaic(const std::vector<std::string> &transfers,
                  const std::string &output, const Settings &a,
                  Console &console) {
  const bool to_standard_output = output == "-";
  if (to_standard_output && platform::is_terminal(STDOUT_FILENO))
    fatal("standard output", "is a terminal; redirect it to a file or a pipe");
  // A named format wins over the output's ending. The result of format_named is used without a
  // test, so a.format must be empty or a known name by the time it gets here.
  const OutputFormat format = a.format.empty() ? format_of_name(output)
                                               : format_named(a.format)->format;
  const FormatInfo &info = format_info(format);
  const bool picture = format == OutputFormat::Tga;

  // Every transfer is looked at, one at a time, before anything is written.
  std::vector<Piece> pieces;
  std::vector<std::pair<FileStatus, std::string>> inputs;
  for (const std::string &given : transfers) {
    // The transfer is let go at the end of each turn; what outlives it is its Piece and the status
    // of its files.
    const std::unique_ptr<Transfer> transfer = Transfer::find(given);
    Piece p;
    p.given = given;
    ModuleFile file;
    const ModuleSource ldef = transfer->find_module("ldef");
    p.counts = sdts::read_layer_counts(ldef.open_or_stop(file), ldef.shown());
    p.schema = describe_cells(*transfer, true).schema;
    p.placement = placement_of(*transfer, given);
    for (auto &input : inputs_of(*transfer))
      inputs.push_back(std::move(input));
    // The first transfer has nothing to fit: it becomes the grid that the later ones are measured
    // against.
    if (!pieces.empty()) {
      const std::string wrong = misfit(p, pieces.front());
      if (!wrong.empty())
        fatal(given, wrong + "; valdoren does not reproject or resample a "
                             "transfer (gdalwarp does)");
    }
    pieces.push_back(std::move(p));
  }

  // The union of their extents, in cells of the grid.
  const georef::Placement &grid = pieces.front().placement;
  // Zero is the first transfer's own corner, so top and left can only stay or go negative. If it
  // has 100 rows and columns, and a second of the same size starts at row -40, column 90, the
  // bounds become -40 to 100 and 0 to 190: 140 rows by 190 columns.
  std::int64_t top = 0, left = 0, bottom = 0, right = 0;
  for (Piece &p : pieces) {
    // misfit has let through only offsets within a millionth of a whole cell, so rounding gives
    // the true count, where cutting off the fraction would turn 2.9999999 into 2.
    p.column = std::llround((p.placement.left - grid.left) / grid.cell_width);
    p.row = std::llround((grid.top - p.placement.top) / grid.cell_height);
    top = std::min(top, p.row);
    left = std::min(left, p.column);
    bottom = std::max(bottom, p.row + p.counts.rows);
    right = std::max(right, p.column + p.counts.columns);
  }
  const std::int64_t rows = bottom - top, columns = right - left;
  const std::string size =
      std::to_string(rows) + " rows by " + std::to_string(columns) + " columns";
  // Each count alone first: cells a millimetre wide could overflow the
  // product.
  const auto most = static_cast<std::int64_t>(mosaic_cell_limit);
  if (rows > most || columns > most ||
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) >
          mosaic_cell_limit)
    fatal(output, "a mosaic of " + size + " is larger than the " +
                      std::to_string(mosaic_cell_limit) +
                      " cells valdoren holds");
  // Only the picture goes through the converter, so the other formats are bound by the cell limit
  // alone.
  if (picture && (rows > 32767 || columns > widest_row))
    fatal(output, "a mosaic of " + size +
                      " is larger than a picture holds (32767 rows, " +
                      std::to_string(widest_row) + " columns); a tif holds it");

  // Nothing is written over a transfer or beside it over one.
  FileStatus out;
  // An output that does not exist yet has no status, and there is nothing to destroy. The
  // comparison goes by file status and not by name, since one file can be reached by several
  // paths, and standard output may be redirected into a transfer.
  if (to_standard_output ? platform::status_of(STDOUT_FILENO, out)
                         : platform::status_of_path(output.c_str(), out))
    for (const auto &[in, what] : inputs)
      if (platform::same_file(in, out))
        fatal(to_standard_output ? "standard output" : output,
              "is " + what + "; the mosaic would destroy it");
  SafeOutput image(output);
  // A GeoTIFF holds its own place; the others' sidecars give it.
  const bool georef = a.georef && info.world != WorldFileName::None &&
                      !to_standard_output && a.heightmap.empty();
  if (georef && image.replaces()) {
    refuse_image_named_as_sidecar(image, format);
    for (const std::string &name :
         {world_file_name(image.shown(), format), aux_xml_name(image.shown()),
          prj_name(image.shown())}) {
      FileStatus there;
      // A name not taken yet has nothing to lose, and a symbolic link holds none of a transfer's
      // bytes itself.
      if (!platform::status_at(platform::current_folder(), name, there) ||
          there.kind == FileStatus::Kind::link)
        continue;
      for (const auto &[in, what] : inputs)
        if (platform::same_file(in, there))
          fatal(name, "is " + what +
                          "; a sidecar would destroy it (--no-georef writes "
                          "the image alone)");
    }
  }

  // Starts as the first transfer's place and moves only the corner, since the other figures hold
  // for the whole mosaic. With top at -40 and 30 m cells the corner goes 1200 m north; the minus
  // sign is there because rows count down while northings count up.
  georef::Placement placed = grid;
  placed.left = grid.left + static_cast<double>(left) * grid.cell_width;
  placed.top = grid.top - static_cast<double>(top) * grid.cell_height;
  say(console, "mosaic:  " + std::to_string(pieces.size()) +
                   " transfers on the grid of " + printable(pieces[0].given) +
                   ", " + size);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece &p = pieces[i];
    // From here on row and column count from the mosaic's corner and are not negative, as the
    // copying below needs. In the example with top at -40, the first transfer moves to row 40 and
    // the second to row 0.
    p.row -= top;
    p.column -= left;
    say(console, "transfer " + std::to_string(i + 1) + ":  " +
                     printable(p.given) + " at row " + std::to_string(p.row) +
                     ", column " + std::to_string(p.column) + ", " +
                     std::to_string(p.counts.rows) + " rows by " +
                     std::to_string(p.counts.columns) + " columns");
  }

  // The mosaic's raster, then one transfer at a time laid into it.
  HeightGrid mosaic;
  mosaic.rows = static_cast<std::int32_t>(rows);
  mosaic.columns = static_cast<std::int32_t>(columns);
  try {
    // A cell without data is only its flag: its value is never read.
    mosaic.values.assign(mosaic.cells(), 0.0f);
    mosaic.valid.assign(mosaic.cells(), 0);
  } catch (const std::bad_alloc &) {
    fatal(output, "not enough memory for a mosaic of " + size);
  }
  // Drawn on standard error, so that it cannot mix with an image going to standard output.
  ProgressLine progress(pieces.size(),
                        !a.quiet && pieces.size() > few_transfers &&
                            platform::is_terminal(STDERR_FILENO));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece &p = pieces[i];
    progress.reading(i + 1);
    // The transfer is looked up afresh, so that no more than one transfer's grid is in memory
    // beside the mosaic's.
    const std::unique_ptr<Transfer> transfer = Transfer::find(p.given);
    const HeightGrid cells = read_heights(
        *transfer, describe_cells(*transfer, format != OutputFormat::Tif),
        [&](auto r, auto c) {
          // The mosaic was sized from the first pass's counts. Were a transfer larger now, the
          // rows copied below could run past the end of the mosaic, so a change in either count
          // stops the run.
          if (r != p.counts.rows || c != p.counts.columns)
            fatal(p.given, "changed while the mosaic was made");
        });
    const auto width = static_cast<std::size_t>(cells.columns);
    for (std::size_t r = 0; r < static_cast<std::size_t>(cells.rows); ++r) {
      const std::size_t from = r * width;
      // The cell's index in the mosaic, row by row. For a transfer at row 0, column 90 of a mosaic
      // 190 columns wide, its row 2 begins at 2 * 190 + 90 = 470, and at 200 in its own grid if
      // that is 100 wide.
      const std::size_t to = (static_cast<std::size_t>(p.row) + r) *
                                 static_cast<std::size_t>(mosaic.columns) +
                             static_cast<std::size_t>(p.column);
      // Without a branch, so that the compiler can take cells in bulk.
      float *value = &mosaic.values[to];
      std::uint8_t *valid = &mosaic.valid[to];
      const float *from_value = &cells.values[from];
      const std::uint8_t *from_valid = &cells.valid[from];
      for (std::size_t c = 0; c < width; ++c) {
        // Where transfers overlap, the later one given wins, but only with cells that hold data:
        // its voids leave the earlier height standing. The flags are joined with OR, so a cell
        // once covered stays covered.
        value[c] = from_valid[c] ? from_value[c] : value[c];
        valid[c] = static_cast<std::uint8_t>(valid[c] | from_valid[c]);
      }
    }
  }
  progress.close();

  // Filled only by the branch that calls write_scaled_heights; after the others it still says
  // unscaled, and no band is declared.
  WrittenHeights heights;
  std::string json; // a game engine's heightmap's sidecar
  if (picture) {
    // The picture of the mosaic as of one transfer: its cells (rounded,
    // when they are floats) through the converter's own map.
    BatchJob job;
    const std::string shown = "the mosaic's cells";
    job.ldef =
        ModuleSource::stream(std::make_shared<std::istringstream>(
                                 counts_module(mosaic.rows, mosaic.columns)),
                             shown);
    // Must come before the mosaic's cells are let go, as it is made from them.
    std::string module = sdts::rounded_cell_module(mosaic);
    // The converter's rasters take the mosaic's place.
    HeightGrid().values.swap(mosaic.values);
    // Swapping with a temporary gives the memory back at once, where clear() would keep it
    // reserved. The mosaic has no cells after this, only its counts.
    HeightGrid().valid.swap(mosaic.valid);
    job.cel0 = ModuleSource::stream(
        std::make_shared<OwnedBytes>(std::move(module)), shown);
    job.output = image.descriptor();
    job.shown = to_standard_output ? "standard output" : image.shown();
    job.fixed_range = a.fixed_range;
    job.range_min = a.range_min;
    job.range_max = a.range_max;
    // No method is called on the converter: its whole task is in `job`, and it is gone when this
    // branch ends, before the sidecars are made.
    valdoren converter(console, job);
  } else if (!a.heightmap.empty()) {
    CellDescription cells;
    cells.schema = pieces[0].schema;
    // The grid is moved, not copied, to spare a second raster in memory, so `mosaic` must not be
    // read after this.
    json = write_heightmap(std::move(mosaic), placed, cells, a, image, console);
  } else if (format != OutputFormat::Tif) {
    CellDescription cells;
    cells.has_schema = true;
    cells.schema = pieces[0].schema;
    heights = write_scaled_heights(mosaic, cells, format, a, image, console);
  } else {
    GeoTiffSettings s;
    s.floating = pieces[0].schema.type == sdts::CellType::Float32;
    s.unit = sdts::unit_symbol(pieces[0].schema.unit);
    // With an unknown unit the tag is left out, so that the file does not claim one.
    if (pieces[0].schema.unit != sdts::HeightUnit::Unknown)
      s.metadata.emplace_back(
          "VERTICAL_UNIT",
          pieces[0].schema.unit == sdts::HeightUnit::Feet ? "foot" : "metre");
    // Needs no test, as a transfer without a place has already stopped the run. It must come
    // before the lines below, which print the citation and the code it sets.
    place_geotiff(s, placed);
    say(console, "format:  tif (GeoTIFF of " +
                     std::string(s.floating ? "Float32" : "Int16") +
                     " cells, DEFLATE)");
    say(console, "nrows is:  " + std::to_string(mosaic.rows));
    say(console, "ncols is:  " + std::to_string(mosaic.columns));
    say(console, "NoData value:  " + georef::shortest(s.no_data) +
                     " (void, fill and cells no transfer covers)");
    say(console, "top-left corner:  " + georef::shortest(placed.left) + " " +
                     georef::shortest(placed.top));
    say(console, "cell size:  " + georef::shortest(placed.cell_width) + " x " +
                     georef::shortest(placed.cell_height));
    say(console, "coordinate system:  " + s.citation + " (EPSG " +
                     std::to_string(s.epsg) + ")");
    const std::string bytes = geotiff_bytes(mosaic, s, image.shown());
    if (!platform::write_all(image.descriptor(), bytes.data(), bytes.size(),
                             ENOSPC))
      fatal(image.shown(), "cannot write", errno);
  }
  console.flush();

  // A GeoTIFF holds its place; older sidecars of its name go.
  SidecarStyle style;
  style.format = format;
  // Standard output has no sidecar to carry the scale and offset, so no band is declared for it.
  style.has_band = heights.scaled && !to_standard_output;
  style.band = heights.band;
  std::unique_ptr<SidecarFiles> sidecars =
      georef ? std::make_unique<SidecarFiles>(placed, image, console, style)
             : std::make_unique<SidecarFiles>(nullptr, image, console, !a.quiet,
                                              style);
  std::unique_ptr<SafeOutput> json_file;
  // A null result means that the image replaces no file, and the JSON text is then dropped.
  if (!json.empty() && (json_file = heightmap_sidecar(image, json)))
    sidecars->add(std::move(json_file));
  console.flush();
  std::vector<std::string> written = {image.shown()};
  for (const std::string &name : sidecars->shown())
    written.push_back(name);
  // The JSON file was handed over separately, so its name is added here, under the same condition
  // that lets it be written.
  if (!json.empty() && image.replaces())
    written.push_back(heightmap_json_name(image.shown()));
  {
    // The braces keep `together` alive for the commit alone, so the report below falls outside it.
    const Uninterrupted together;
    sidecars->commit(image);
  }
  // Said only after the commit, so a run that stops earlier does not claim to have written files.
  std::string line = "wrote:  ";
  for (std::size_t i = 0; i < written.size(); ++i)
    line += (i ? ", " : "") + printable(written[i]);
  console.write(line + "\n");
}
