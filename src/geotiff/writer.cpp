/*
 * Builds a GeoTIFF of a height grid in memory and returns its bytes. libtiff works through
 * callbacks that read, write and seek in a MemoryFile, whose error text is filled by the error
 * handler and used by Tiff when a call fails. The order is fixed: the extra tags are registered,
 * the fields set, the strips written and the handle closed, and only then are the bytes taken.
 */
#include "geotiff/writer.h"

#include "georef/sidecars.h"
#include "io/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tiffio.h>

namespace {

// The GeoTIFF tags and GDAL's, which this libtiff may not know by itself.
constexpr ttag_t pixel_scale_tag = 33550;
constexpr ttag_t tiepoint_tag = 33922;
constexpr ttag_t geo_keys_tag = 34735;
constexpr ttag_t geo_doubles_tag = 34736;
constexpr ttag_t geo_ascii_tag = 34737;
constexpr ttag_t gdal_metadata_tag = 42112;
constexpr ttag_t gdal_nodata_tag = 42113;

// libtiff's field tables take mutable names.
char pixel_scale_name[] = "ModelPixelScaleTag";
char tiepoint_name[] = "ModelTiepointTag";
char geo_keys_name[] = "GeoKeyDirectoryTag";
char geo_doubles_name[] = "GeoDoubleParamsTag";
char geo_ascii_name[] = "GeoASCIIParamsTag";
char gdal_metadata_name[] = "GDALMetadata";
char gdal_nodata_name[] = "GDALNoDataValue";

// The two -1 stand for a variable count. The last number before the name says whether TIFFSetField
// takes a count ahead of the pointer: 1 for the arrays, 0 for the strings. The calls below must
// pass their arguments to match, as the compiler cannot check them.
const TIFFFieldInfo geo_fields[] = {
    {pixel_scale_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     pixel_scale_name},
    {tiepoint_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, tiepoint_name},
    {geo_keys_tag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, geo_keys_name},
    {geo_doubles_tag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     geo_doubles_name},
    {geo_ascii_tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, geo_ascii_name},
    {gdal_metadata_tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     gdal_metadata_name},
    {gdal_nodata_tag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, gdal_nodata_name},
};

// The GeoKeys written (GeoTIFF 1.0 key and code numbers).
constexpr std::uint16_t model_type_key = 1024;
constexpr std::uint16_t raster_type_key = 1025;
constexpr std::uint16_t citation_key = 1026;
constexpr std::uint16_t projected_cs_key = 3072;
constexpr std::uint16_t linear_units_key = 3076;
constexpr std::uint16_t model_projected = 1;
constexpr std::uint16_t pixel_is_area = 1;
constexpr std::uint16_t linear_metre = 9001;

// The file as libtiff writes it, with its seeks and reads back.
struct MemoryFile {
  std::string bytes;
  // May lie past the end of the bytes after a seek; a read there gives 0, a write fills the gap.
  std::uint64_t at = 0;
  std::string error; // libtiff's first complaint
};

tmsize_t read_proc(thandle_t h, void *to, tmsize_t n) {
  auto &f = *static_cast<MemoryFile *>(h);
  if (f.at >= f.bytes.size() || n <= 0)
    return 0;
  const std::uint64_t got = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(n), f.bytes.size() - f.at);
  std::memcpy(to, f.bytes.data() + f.at, static_cast<std::size_t>(got));
  f.at += got;
  return static_cast<tmsize_t>(got);
}

// Overwrites what is already there and grows the string only past its end, since libtiff goes back
// to patch offsets. With 8 bytes held and the position at 10, writing 4 makes 14 bytes, the two
// skipped ones zero.
tmsize_t write_proc(thandle_t h, void *from, tmsize_t n) {
  auto &f = *static_cast<MemoryFile *>(h);
  if (n <= 0)
    return 0;
  const auto count = static_cast<std::size_t>(n);
  const auto end = static_cast<std::size_t>(f.at) + count;
  try {
    if (end > f.bytes.size())
      f.bytes.resize(end);
  } catch (const std::bad_alloc &) {
    // The exception must not pass through libtiff's C code; a short count makes it report a failed
    // write instead.
    return 0;
  }
  std::memcpy(&f.bytes[static_cast<std::size_t>(f.at)], from, count);
  f.at = end;
  return n;
}

// The offset is unsigned, so a step back arrives wrapped round and the sum wraps back: from 100, a
// step of -20 lands on 80.
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  auto &f = *static_cast<MemoryFile *>(h);
  const std::uint64_t base = whence == SEEK_CUR   ? f.at
                             : whence == SEEK_END ? f.bytes.size()
                                                  : 0;
  f.at = base + offset;
  return f.at;
}

// Nothing to release: the MemoryFile belongs to geotiff_bytes and is still needed after the close.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) {
  return static_cast<MemoryFile *>(h)->bytes.size();
}
// 0 says that the file cannot be mapped, so libtiff uses read_proc.
int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}

// Keeps the first message, cut to 511 characters, as later ones tend to follow from it. Returning
// 1 stops libtiff from passing the message on to its global handler, which would print it.
int on_error(TIFF *, void *user, const char *module, const char *format,
             va_list ap) {
  auto &f = *static_cast<MemoryFile *>(user);
  if (f.error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    f.error = std::string(module ? module : "libtiff") + ": " + text;
  }
  return 1;
}

// Unknown tags and the like: nothing a user can act on.
int on_warning(TIFF *, void *, const char *, const char *, va_list) {
  return 1;
}

std::string metadata_xml(const GeoTiffSettings &s) {
  std::string xml = "<GDALMetadata>\n";
  for (const auto &[name, value] : s.metadata)
    xml += "  <Item name=\"" + georef::xml_escaped(name) + "\">" +
           georef::xml_escaped(value) + "</Item>\n";
  // The unit is tied to sample 0, the only band; without a unit the item is left out.
  if (!s.unit.empty())
    xml += "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">" +
           georef::xml_escaped(s.unit) + "</Item>\n";
  return xml + "</GDALMetadata>\n";
}

// 17 significant digits bring any double back exactly; the longest such text, 24 characters, fits
// the buffer.
std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Owns the libtiff handle and refers to the file and the name, which must both outlive it.
// TIFFClose still writes through the callbacks, so geotiff_bytes declares the MemoryFile first, to
// be destroyed last.
class Tiff {
public:
  Tiff(MemoryFile &file, const std::string &shown)
      : file_(file), shown_(shown) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
      fatal(shown, "cannot write: not enough memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &file_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
    tif_ = TIFFClientOpenExt(shown.c_str(), "w", &file_, read_proc, write_proc,
                             seek_proc, close_proc, size_proc, map_proc,
                             unmap_proc, options);
    // The handle has its own copy of the handlers by now, so the options go before the check that
    // may stop.
    TIFFOpenOptionsFree(options);
    if (!tif_)
      failed();
  }
  ~Tiff() {
    if (tif_)
      TIFFClose(tif_);
  }
  Tiff(const Tiff &) = delete;
  Tiff &operator=(const Tiff &) = delete;

  TIFF *get() const { return tif_; }
  void check(int ok) const {
    if (ok != 1)
      failed();
  }
  // TIFFClose returns nothing, so a failure in its last writes shows only in the recorded error.
  // The member is cleared first to keep the destructor from closing the handle again.
  void close() {
    TIFF *t = tif_;
    tif_ = nullptr;
    TIFFClose(t);
    if (!file_.error.empty())
      failed();
  }
  [[noreturn]] void failed() const {
    fatal(shown_, "cannot write the GeoTIFF: " +
                      (file_.error.empty() ? std::string("libtiff failed")
                                           : file_.error));
  }

private:
  MemoryFile &file_;
  const std::string &shown_;
  TIFF *tif_ = nullptr;
};

} // namespace

std::string geotiff_bytes(const HeightGrid &grid, const GeoTiffSettings &s,
                          const std::string &shown) {
  MemoryFile file;
  Tiff tiff(file, shown);
  TIFF *t = tiff.get();
  // This call returns 0 for success, unlike TIFFSetField's 1. It must come before the extra tags
  // are set, or libtiff may refuse them as unknown.
  tiff.check(TIFFMergeFieldInfo(t, geo_fields,
                                sizeof geo_fields / sizeof geo_fields[0]) == 0);

  const auto columns = static_cast<std::uint32_t>(grid.columns);
  const auto rows = static_cast<std::uint32_t>(grid.rows);
  const std::uint16_t bits = s.floating ? 32 : 16;
  // The strip height divides by this, so the grid needs at least one column. With 1201 columns of
  // 16 bits a row is 2402 bytes and a strip 109 rows; a row longer than 262144 bytes gives 0,
  // raised to 1.
  const std::uint32_t row_bytes = columns * (bits / 8U);
  // Strips of about 256 KiB: DEFLATE's window fills, and a reader's strip
  // stays small.
  const std::uint32_t strip_rows = std::max<std::uint32_t>(
      1, std::min<std::uint32_t>(rows, 262144 / row_bytes));
  tiff.check(TIFFSetField(t, TIFFTAG_IMAGEWIDTH, columns));
  tiff.check(TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows));
  tiff.check(TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits));
  tiff.check(TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1));
  tiff.check(TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                          s.floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_INT));
  tiff.check(TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK));
  tiff.check(TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG));
  tiff.check(TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, strip_rows));
  // Must precede the predictor and the level, which are fields that the chosen codec adds.
  tiff.check(TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE));
  tiff.check(TIFFSetField(t, TIFFTAG_PREDICTOR,
                          s.floating ? PREDICTOR_FLOATINGPOINT
                                     : PREDICTOR_HORIZONTAL));
  // DEFLATE's fastest level: on the 30 m quad a file 14% larger than at
  // zlib's default level 6, written in a third of the time.
  tiff.check(TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1));
  tiff.check(TIFFSetField(t, TIFFTAG_SOFTWARE, "valdoren"));

  if (s.placed) {
    const double scale[3] = {s.cell_width, s.cell_height, 0};
    // Ties raster point (0, 0) to the top-left corner of the top-left cell, in keeping with
    // pixel_is_area; a world file gives the cell's centre instead.
    const double tiepoint[6] = {0, 0, 0, s.left, s.top, 0};
    tiff.check(TIFFSetField(t, pixel_scale_tag, 3, scale));
    tiff.check(TIFFSetField(t, tiepoint_tag, 6, tiepoint));
    // The bar ends a text in the ASCII tag and counts in its length: "NAD27 / UTM zone 12N" has 20
    // characters and is entered as 21.
    const std::string citation = s.citation + "|";
    // After the four header numbers each key takes four: its number, the tag holding its value,
    // the count, and the value or its offset. Tag 0 means that the value stands right here. A new
    // key also raises the header's count.
    const std::uint16_t keys[] = {
        1,
        1,
        0,
        5, // version 1.1.0, five keys, sorted by number
        model_type_key,
        0,
        1,
        model_projected,
        raster_type_key,
        0,
        1,
        pixel_is_area,
        citation_key,
        static_cast<std::uint16_t>(geo_ascii_tag),
        static_cast<std::uint16_t>(citation.size()),
        0,
        projected_cs_key,
        0,
        1,
        static_cast<std::uint16_t>(s.epsg),
        linear_units_key,
        0,
        1,
        linear_metre,
    };
    tiff.check(TIFFSetField(
        t, geo_keys_tag, static_cast<int>(sizeof keys / sizeof keys[0]), keys));
    tiff.check(TIFFSetField(t, geo_ascii_tag, citation.c_str()));
  }
  tiff.check(TIFFSetField(t, gdal_nodata_tag, number_text(s.no_data).c_str()));
  const std::string xml = metadata_xml(s);
  tiff.check(TIFFSetField(t, gdal_metadata_tag, xml.c_str()));

  // A strip at a time in the file's type: a whole strip handed over at
  // once is what libtiff compresses in one call (by libdeflate, where it
  // has it), not row by row through zlib.
  const auto no_data16 = static_cast<std::int16_t>(s.no_data);
  const auto no_data32 = static_cast<float>(s.no_data);
  std::vector<std::int16_t> strip16;
  std::vector<float> strip32;
  for (std::uint32_t first = 0, strip = 0; first < rows;
       first += strip_rows, ++strip) {
    // The last strip takes what is left: 1201 rows in strips of 109 make 11 full ones and one of 2
    // rows.
    const std::uint32_t n = std::min(strip_rows, rows - first);
    const std::size_t from = static_cast<std::size_t>(first) * columns;
    const std::size_t cells = static_cast<std::size_t>(n) * columns;
    const float *values = grid.values.data() + from;
    const std::uint8_t *valid = grid.valid.data() + from;
    void *data;
    if (s.floating) {
      strip32.resize(cells);
      for (std::size_t k = 0; k < cells; ++k)
        strip32[k] = valid[k] ? values[k] : no_data32;
      data = strip32.data();
    } else {
      strip16.resize(cells);
      // The cast drops any fraction toward zero, so valid heights must come already scaled and
      // rounded, within the 16-bit range.
      for (std::size_t k = 0; k < cells; ++k)
        strip16[k] =
            valid[k] ? static_cast<std::int16_t>(values[k]) : no_data16;
      data = strip16.data();
    }
    const auto bytes = static_cast<tmsize_t>(cells * (bits / 8U));
    // Returns the bytes taken, or -1 on failure; the comparison turns that into the 1 that check
    // expects.
    tiff.check(TIFFWriteEncodedStrip(t, strip, data, bytes) == bytes);
  }
  // The directory and anything still buffered reach the string by this call, so it must come
  // before the bytes are moved out.
  tiff.close();
  return std::move(file.bytes);
}
