// libpng reports a failure by longjmp back to the setjmp of encode(): no
// object with a destructor lives in the frames between, and nothing of
// C++ is thrown through libpng's. The stream's own writes go through
// on_write, which marks the stream bad before it gives up.
//
// How the images are packed, measured on the real 30 m quad and a 10 m grid
// (bench/README.md): a heightmap's rows compress best against the row
// above (the Up filter), and deflate level 3 is within 5% of level 6's size
// at a third of its time; libpng's own choice of filter for each row comes
// out 20% larger and four times slower. A picture's 8-bit rows take Paeth
// and run-length deflate: the smallest on the quad, and the fastest.
#include "png/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <streambuf>
#include <vector>

namespace {

// libpng's own limit on a side, unless raised.
constexpr std::int32_t widest = 1000000;

struct Sink {
  std::ostream *out;
  std::streambuf *buffer;
};

struct Packing {
  int depth;    // bits a cell
  int filters;  // the row filters libpng may choose among
  int level;    // deflate's
  int strategy; // deflate's
};

constexpr Packing heightmap = {16, PNG_FILTER_UP, 3, Z_FILTERED};
constexpr Packing picture = {8, PNG_FILTER_PAETH, Z_DEFAULT_COMPRESSION, Z_RLE};

void fail(std::ostream &out, std::ios::iostate state) {
  try {
    out.setstate(state);
  } catch (...) {
    // A stream that throws on failure has been marked failed all the same.
  }
}

[[noreturn]] void on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// libpng's warnings are about what it was asked to write: there is nothing
// for a user in them.
void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t n) {
  Sink &sink = *static_cast<Sink *>(png_get_io_ptr(png));
  bool written = false;
  try {
    written = sink.buffer->sputn(reinterpret_cast<const char *>(data),
                                 static_cast<std::streamsize>(n)) ==
              static_cast<std::streamsize>(n);
  } catch (...) {
    // The buffer's failure is the stream's.
  }
  if (!written) {
    fail(*sink.out, std::ios::badbit);
    png_error(png, "write failed");
  }
}

// The file is flushed by its owner when it is closed.
void on_flush(png_structp) {}

// One row of PNG bytes from the cells.
using RowMaker = void (*)(const void *cells, std::size_t first,
                          std::size_t cols, png_byte *row);

void gray16_row(const void *cells, std::size_t first, std::size_t cols,
                png_byte *row) {
  const std::uint16_t *values = static_cast<const std::uint16_t *>(cells);
  for (std::size_t j = 0; j < cols; ++j) {
    const std::uint16_t v = values[first + j];
    row[2 * j] = static_cast<png_byte>(v >> 8);
    row[2 * j + 1] = static_cast<png_byte>(v & 0xFF);
  }
}

void gray8_row(const void *cells, std::size_t first, std::size_t cols,
               png_byte *row) {
  const std::uint8_t *levels = static_cast<const std::uint8_t *>(cells);
  for (std::size_t j = 0; j < cols; ++j) {
    const std::uint8_t level = levels[first + j];
    row[j] = level == 255 ? 0 : level;
  }
}

bool encode(png_structp png, png_infop info, Sink *sink, const Packing &p,
            std::int32_t rows, std::int32_t cols, const void *cells,
            RowMaker make_row, png_byte *row) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_write_fn(png, sink, on_write, on_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(cols),
               static_cast<png_uint_32>(rows), p.depth, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filters);
  png_set_compression_level(png, p.level);
  png_set_compression_strategy(png, p.strategy);
  png_write_info(png, info);
  const std::size_t width = static_cast<std::size_t>(cols);
  for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
    make_row(cells, i * width, width, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

void write_png(std::ostream &out, const Packing &p, std::int32_t rows,
               std::int32_t cols, const void *cells, RowMaker make_row) {
  if (!out.good())
    return;
  if (rows < 1 || cols < 1 || rows > widest || cols > widest) {
    fail(out, std::ios::failbit);
    return;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(cols) *
                            static_cast<std::size_t>(p.depth / 8));
  Sink sink{&out, out.rdbuf()};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool done = info != nullptr && encode(png, info, &sink, p, rows, cols,
                                              cells, make_row, row.data());
  png_destroy_write_struct(&png, &info);
  if (!done)
    fail(out, std::ios::badbit);
}

} // namespace

void write_png_gray16(std::ostream &out, std::int32_t rows, std::int32_t cols,
                      const std::uint16_t *values) {
  write_png(out, heightmap, rows, cols, values, gray16_row);
}

void write_png_gray8(std::ostream &out, std::int32_t rows, std::int32_t cols,
                     const std::uint8_t *levels) {
  write_png(out, picture, rows, cols, levels, gray8_row);
}

void write_r16(std::ostream &out, std::int32_t rows, std::int32_t cols,
               const std::uint16_t *values) {
  if (!out.good())
    return;
  if (rows <= 0 || cols <= 0)
    return;
  // Pieces below the size at which a filebuf writes straight to the file,
  // as the TGA's rows go.
  constexpr std::size_t piece = 256;
  char bytes[2 * piece];
  std::streambuf &buffer = *out.rdbuf();
  const std::size_t n =
      static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  for (std::size_t from = 0; from < n; from += piece) {
    const std::size_t k = n - from < piece ? n - from : piece;
    for (std::size_t j = 0; j < k; ++j) {
      const std::uint16_t v = values[from + j];
      bytes[2 * j] = static_cast<char>(v & 0xFF);
      bytes[2 * j + 1] = static_cast<char>(v >> 8);
    }
    const std::streamsize size = static_cast<std::streamsize>(2 * k);
    if (buffer.sputn(bytes, size) != size) {
      fail(out, std::ios::badbit);
      return;
    }
  }
}
