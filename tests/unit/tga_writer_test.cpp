// The TGA image as bytes: header, gray palette, pixels.
#include "console/console.h"
#include "fed_console.h"
#include "harness.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Writes header, palette and the given rows into a file and returns it.
std::string write_image(const ScratchDir &dir, std::int16_t r, std::int16_t c,
                        const std::vector<Bytes> &rows) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  std::vector<valdoren::BYTE *> table;
  std::vector<Bytes> cells = rows;
  for (Bytes &row : cells)
    table.push_back(row.data());
  const std::string path = dir.file("image.tga");
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  v.WriteHeaderData(out, r, c);
  v.Write_to_File(out, r, c, table.empty() ? nullptr : table.data());
  out.close();
  EXPECT_FALSE(out.fail());
  return read_file(path);
}

std::vector<Bytes> filled(int r, int c, unsigned char value) {
  return std::vector<Bytes>(
      static_cast<std::size_t>(r < 0 ? 0 : r),
      Bytes(static_cast<std::size_t>(c < 0 ? 0 : c), value));
}

} // namespace

TEST(TgaWriter, HeaderAndLength) {
  struct Case {
    std::int16_t r, c;
    Bytes header;
  } cases[] = {
      {2,
       3,
       {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x02, 0x00, 0x08, 0x00}},
      {258,
       300,
       {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x2C, 0x01, 0x02, 0x01, 0x08, 0x00}},
      {471,
       343,
       {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x57, 0x01, 0xD7, 0x01, 0x08, 0x00}},
      // No pixels: header and palette only.
      {0,
       5,
       {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x05, 0x00, 0x00, 0x00, 0x08, 0x00}},
      {4,
       0,
       {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x08, 0x00}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.r) + " rows, " + std::to_string(k.c) +
                 " columns");
    ScratchDir dir;
    const Bytes file =
        bytes_of(write_image(dir, k.r, k.c, filled(k.r, k.c, 7)));
    const std::size_t pixels = static_cast<std::size_t>(k.r) * k.c;
    ASSERT_EQ(file.size(), 786u + pixels);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), k.header);
    for (std::size_t i = 786; i < file.size(); ++i)
      ASSERT_EQ(file[i], 7) << "offset " << i;
  }
}

// Entry i is i, i, i: 00 00 00 at 18, FF FF FF at 783..785, and 0A and 0D
// on their own, not turned into line ends.
TEST(TgaWriter, GrayPalette) {
  ScratchDir dir;
  const Bytes file = bytes_of(write_image(dir, 1, 1, {{42}}));
  ASSERT_EQ(file.size(), 787u);
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 21), (Bytes{0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 783, file.begin() + 786),
            (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 51),
            (Bytes{0x0A, 0x0A, 0x0A}));
  EXPECT_EQ(Bytes(file.begin() + 57, file.begin() + 60),
            (Bytes{0x0D, 0x0D, 0x0D}));
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(file[18 + 3 * i + k], i) << "entry " << i;
  EXPECT_EQ(file[786], 42);
}

TEST(TgaWriter, PixelBytes) {
  struct Case {
    const char *name;
    std::int16_t r, c;
    std::vector<Bytes> rows;
    Bytes pixels;
  } cases[] = {
      // Row 0 first; only 255 becomes 0.
      {"two rows",
       2,
       3,
       {{0, 128, 255}, {254, 1, 255}},
       {0x00, 0x80, 0x00, 0xFE, 0x01, 0x00}},
      {"line-end bytes", 1, 4, {{10, 13, 13, 10}}, {0x0A, 0x0D, 0x0D, 0x0A}},
      {"one column", 3, 1, {{255}, {253}, {26}}, {0x00, 0xFD, 0x1A}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    const Bytes file = bytes_of(write_image(dir, k.r, k.c, k.rows));
    ASSERT_EQ(file.size(), 786u + k.pixels.size());
    EXPECT_EQ(Bytes(file.begin() + 786, file.end()), k.pixels);
  }
}

// Rows wider than the writer's pieces, with widths that leave every
// remainder: each byte lands in its place, and only 255 becomes 0.
TEST(TgaWriter, WideRowsKeepEveryByteInPlace) {
  for (std::int16_t c : {511, 512, 513, 1037, 1543}) {
    SCOPED_TRACE(std::to_string(c) + " columns");
    std::vector<Bytes> rows;
    Bytes pixels;
    for (int r = 0; r < 3; ++r) {
      Bytes row;
      for (int k = 0; k < c; ++k) {
        const unsigned char level =
            static_cast<unsigned char>(k * 7 + k / 256 + r);
        row.push_back(level);
        pixels.push_back(level == 255 ? 0 : level);
      }
      rows.push_back(row);
    }
    ScratchDir dir;
    const Bytes file = bytes_of(write_image(dir, 3, c, rows));
    ASSERT_EQ(file.size(), 786u + pixels.size());
    EXPECT_EQ(Bytes(file.begin() + 786, file.end()), pixels);
  }
}

// A device that is always full: the writer stops at the first refused byte
// and leaves the stream bad, without crashing in the stream's buffer.
TEST(TgaWriter, FullDeviceLeavesStreamBad) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  std::vector<Bytes> rows = filled(258, 300, 9);
  std::vector<valdoren::BYTE *> table;
  for (Bytes &row : rows)
    table.push_back(row.data());
  std::ofstream out("/dev/full", std::ios::out | std::ios::binary);
  ASSERT_TRUE(out.is_open());
  v.WriteHeaderData(out, 258, 300);
  v.Write_to_File(out, 258, 300, table.data());
  EXPECT_TRUE(out.bad());
  out.close();
}
