// An independent reading of a transfer and of the image made from it: the
// LDEF counts, the cell module's records, the gray levels they should give,
// and the picture an outside TGA reader (netpbm's tgatoppm) decodes.
#ifndef VALDOREN_TEST_CELL_IMAGE_H
#define VALDOREN_TEST_CELL_IMAGE_H

#include "harness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cell_image {

inline int digits(const std::string &bytes, std::size_t at, std::size_t n) {
  if (at + n > bytes.size())
    throw std::runtime_error("module ends inside a number");
  return std::stoi(bytes.substr(at, n));
}

// The two counts that stand from byte 267 of an LDEF module, each ended by
// a unit terminator.
struct Counts {
  int rows = 0, columns = 0;
};

inline Counts ldef_counts(const std::string &ldef) {
  const std::size_t first_end = ldef.find('\x1f', 267);
  const std::size_t second_end = ldef.find('\x1f', first_end + 1);
  if (first_end == std::string::npos || second_end == std::string::npos)
    throw std::runtime_error("no counts at byte 267");
  Counts c;
  c.rows = std::stoi(ldef.substr(267, first_end - 267));
  c.columns = std::stoi(ldef.substr(first_end + 1, second_end - first_end - 1));
  return c;
}

struct CellModule {
  std::vector<std::vector<std::int16_t>> rows;
  std::string leader_ids;        // one per record that had a leader, in order
  bool consumed_exactly = false; // the records end where the file does
};

// Reads `nrows` records after the DDR. A record with leader is taken apart by
// its directory; its last field holds the cells. After an 'R' record the rest
// carry no leader and repeat its field area's layout.
inline CellModule decode_cel0(const std::string &bytes, int nrows, int ncols) {
  CellModule m;
  std::size_t pos = static_cast<std::size_t>(digits(bytes, 0, 5));
  bool bare = false;
  std::size_t area_length = 0, cell_offset = 0, cell_length = 0;
  for (int row = 0; row < nrows; ++row) {
    std::size_t area;
    if (bare) {
      area = pos;
      pos += area_length;
    } else {
      const std::size_t length = digits(bytes, pos, 5);
      const char id = bytes.at(pos + 6);
      const std::size_t base = digits(bytes, pos + 12, 5);
      const std::size_t size_of_length = digits(bytes, pos + 20, 1);
      const std::size_t size_of_position = digits(bytes, pos + 21, 1);
      const std::size_t tag_size = digits(bytes, pos + 23, 1);
      const std::size_t entry = tag_size + size_of_length + size_of_position;
      // The last directory entry names the cell field.
      std::size_t last = pos + 24;
      while (bytes.at(last + entry) != '\x1e')
        last += entry;
      cell_length = digits(bytes, last + tag_size, size_of_length);
      cell_offset =
          digits(bytes, last + tag_size + size_of_length, size_of_position);
      m.leader_ids += id;
      area = pos + base;
      area_length = length - base;
      pos += length;
      bare = id == 'R';
    }
    std::vector<std::int16_t> cells;
    const std::size_t count = (cell_length - 1) / 2;
    for (std::size_t j = 0; j < count && cells.size() < std::size_t(ncols);
         ++j) {
      const std::size_t at = area + cell_offset + 2 * j;
      const unsigned high = static_cast<unsigned char>(bytes.at(at));
      const unsigned low = static_cast<unsigned char>(bytes.at(at + 1));
      cells.push_back(static_cast<std::int16_t>(
          static_cast<std::uint16_t>(high << 8 | low)));
    }
    cells.resize(static_cast<std::size_t>(ncols), -32767);
    m.rows.push_back(cells);
  }
  m.consumed_exactly = pos == bytes.size();
  return m;
}

// Highest and lowest elevation above -1000, from the starting values 0 and
// 9000 as the converter keeps them.
struct Extremes {
  int max = 0, min = 9000;
};

inline Extremes extremes(const std::vector<std::vector<std::int16_t>> &rows) {
  Extremes x;
  for (const auto &row : rows)
    for (std::int16_t e : row)
      if (e > -1000) {
        if (e > x.max)
          x.max = e;
        if (e < x.min)
          x.min = e;
      }
  return x;
}

// The pixel value a cell should end up as: the linear map with slope and
// intercept rounded to single precision from a 64-bit-significand quotient,
// truncated toward zero; no-data (-1000 and below) is written black.
inline int pixel(std::int16_t e, const Extremes &x) {
  if (e <= -1000)
    return 0;
  const long double q = 254.0L / (x.max - x.min);
  const float slope = static_cast<float>(q);
  const float intercept = static_cast<float>(254.0L - q * x.max);
  const long double v = static_cast<long double>(e) * slope + intercept;
  return static_cast<int>(v);
}

// A decoded P6 picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb; // top row first
  bool gray = true;               // every pixel has R = G = B
  int at(int row, int column) const {
    return rgb[3 * (static_cast<std::size_t>(row) * width + column)];
  }
};

// What netpbm's tgatoppm makes of a TGA file; throws when it cannot read it.
inline Picture decode_with_tgatoppm(const std::string &tga) {
  const std::string tgatoppm = find_program("tgatoppm");
  if (tgatoppm.empty())
    throw std::runtime_error("tgatoppm (netpbm) is not installed");
  const RunResult r = run_program(tgatoppm, {tga}, "", 30);
  if (r.status != 0)
    throw std::runtime_error("tgatoppm failed: " + r.err);
  std::istringstream in(r.out);
  std::string magic;
  int maxval = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get(); // the one white-space byte before the raster
  if (magic != "P6" || maxval != 255)
    throw std::runtime_error("tgatoppm gave no 8-bit P6 picture");
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  p.rgb.assign(r.out.begin() + static_cast<std::ptrdiff_t>(start), r.out.end());
  if (p.rgb.size() != 3u * p.width * p.height)
    throw std::runtime_error("tgatoppm gave a raster of the wrong size");
  for (std::size_t i = 0; i < p.rgb.size(); i += 3)
    if (p.rgb[i] != p.rgb[i + 1] || p.rgb[i] != p.rgb[i + 2])
      p.gray = false;
  return p;
}

// What a run prints about a transfer, from this independent reading of its
// modules: the counts, and the extremes with the map they give.
struct RunLines {
  std::string counts; // "nrows is:  ...\nncols is:  ...\n"
  std::string map;    // from "\nmax_elevation is:  " to the intercept line
  std::size_t image_size = 0;
};

inline RunLines run_lines(const std::string &ldef_bytes,
                          const std::string &cel0_bytes) {
  const Counts n = ldef_counts(ldef_bytes);
  const Extremes x = extremes(decode_cel0(cel0_bytes, n.rows, n.columns).rows);
  const std::int16_t range = static_cast<std::int16_t>(x.max - x.min);
  const long double q = 254.0L / range;
  char map[200];
  std::snprintf(map, sizeof map,
                "\nmax_elevation is:  %d\nmin_elevation is:  %d\n\n"
                "elevrange is:  %d\n\nColormap slope value: %.5f\n"
                "Colormap intercept value: %.5f\n\n",
                x.max, x.min, range, static_cast<double>(static_cast<float>(q)),
                static_cast<double>(static_cast<float>(254.0L - q * x.max)));
  RunLines lines;
  lines.counts = "nrows is:  " + std::to_string(n.rows) +
                 "\nncols is:  " + std::to_string(n.columns) + "\n";
  lines.map = map;
  lines.image_size = 786 + static_cast<std::size_t>(n.rows) * n.columns;
  return lines;
}

} // namespace cell_image

#endif
