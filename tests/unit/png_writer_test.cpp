// The PNG and raw heightmaps and the 8-bit picture as others read them:
// Pillow and GDAL for the PNGs (GDAL with the .aux.xml beside the image),
// numpy for the raw file; libpng's own reading where those cannot run.
// Then the writers on streams that fail.
#include "png/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using Values = std::vector<std::uint16_t>;
using Levels = std::vector<std::uint8_t>;

// Values that tell the byte order, the rows' order and every column apart,
// over a width that is no multiple of the writers' pieces.
Values known_values(std::int32_t rows, std::int32_t cols) {
  Values v;
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      v.push_back(static_cast<std::uint16_t>((i * 7919 + j * 257 + 1) % 65536));
  // The extremes, and a value whose two bytes differ, first.
  const std::uint16_t marks[] = {0, 65535, 0x0102};
  for (std::size_t k = 0; k < v.size() && k < 3; ++k)
    v[k] = marks[k];
  return v;
}

std::string png_of(const Values &v, std::int32_t rows, std::int32_t cols) {
  std::ostringstream out;
  write_png_gray16(out, rows, cols, v.data());
  EXPECT_TRUE(out.good());
  return out.str();
}

// The image libpng reads from `bytes`, as 16-bit gray values (8-bit ones
// widened): its size, and whether it had 16 bits a cell.
struct Decoded {
  std::uint32_t width = 0, height = 0;
  bool sixteen = false;
  Values values;
};

Decoded decoded(const std::string &bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "libpng cannot read it: " << image.message;
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  d.sixteen = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
  image.format = d.sixteen ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    ADD_FAILURE() << "libpng cannot read it: " << image.message;
    return d;
  }
  if (d.sixteen) {
    d.values.resize(buffer.size() / 2);
    std::memcpy(d.values.data(), buffer.data(), buffer.size());
  } else {
    d.values.assign(buffer.begin(), buffer.end());
  }
  return d;
}

} // namespace

// libpng's simplified reading turns 16-bit gray into linear light only
// when the file says so (it has no gAMA here): the values come back as
// written, on every system, Windows too.
TEST(PngWriter, LibpngReadsTheValuesBack) {
  for (auto size : {std::pair<std::int32_t, std::int32_t>{1, 1},
                    {3, 5},
                    {47, 343},
                    {2, 1087}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " +
                 std::to_string(size.second));
    const Values v = known_values(size.first, size.second);
    const Decoded d = decoded(png_of(v, size.first, size.second));
    EXPECT_EQ(d.height, static_cast<std::uint32_t>(size.first));
    EXPECT_EQ(d.width, static_cast<std::uint32_t>(size.second));
    EXPECT_TRUE(d.sixteen);
    EXPECT_EQ(d.values, v);
  }
}

TEST(PngWriter, PictureShowsNoDataBlack) {
  const Levels levels = {0, 1, 254, 255, 10, 13, 128, 255};
  std::ostringstream out;
  write_png_gray8(out, 2, 4, levels.data());
  ASSERT_TRUE(out.good());
  const Decoded d = decoded(out.str());
  EXPECT_FALSE(d.sixteen);
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.values, (Values{0, 1, 254, 0, 10, 13, 128, 0}));
}

TEST(PngWriter, RawHeightmapIsLittleEndianNorthFirst) {
  const Values v = {0x0102, 0xFFFE, 0, 0x8000, 0x00FF, 1};
  std::ostringstream out;
  write_r16(out, 2, 3, v.data());
  ASSERT_TRUE(out.good());
  EXPECT_EQ(out.str(), std::string("\x02\x01\xFE\xFF\x00\x00\x00\x80\xFF"
                                   "\x00\x01\x00",
                                   12));
}

namespace {

constexpr std::int32_t fill_rows = 60, fill_cols = 343;

// A buffer that takes `room` bytes, then refuses every write, counting the
// writes asked of it after its first refusal.
class FillingBuffer : public std::streambuf {
public:
  explicit FillingBuffer(std::streamsize room) : room_(room) {}
  std::streamsize taken = 0;
  int asked_after_refusal = 0;

protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    if (refused_)
      ++asked_after_refusal;
    const std::streamsize k = n < room_ - taken ? n : room_ - taken;
    taken += k;
    if (k < n)
      refused_ = true;
    return k;
  }
  int_type overflow(int_type c) override {
    const char b = static_cast<char>(c);
    return xsputn(&b, 1) == 1 ? c : traits_type::eof();
  }

private:
  std::streamsize room_;
  bool refused_ = false;
};

} // namespace

// Every writer, on a device that fills up at several points of its file
// (within the PNG signature, the header, the image data, the end), leaves
// its stream bad and asks nothing more of the buffer; on a stream already
// failed it writes nothing.
TEST(PngWriter, FailedWritesFailTheStreamAndEndTheWriting) {
  const Values v = known_values(fill_rows, fill_cols);
  const Levels levels(v.size(), 77);
  struct Writer {
    const char *name;
    void (*write)(std::ostream &, const Values &, const Levels &);
  } writers[] = {
      {"png16",
       [](std::ostream &o, const Values &h, const Levels &) {
         write_png_gray16(o, fill_rows, fill_cols, h.data());
       }},
      {"png8",
       [](std::ostream &o, const Values &, const Levels &l) {
         write_png_gray8(o, fill_rows, fill_cols, l.data());
       }},
      {"r16",
       [](std::ostream &o, const Values &h, const Levels &) {
         write_r16(o, fill_rows, fill_cols, h.data());
       }},
  };
  for (const Writer &w : writers) {
    std::ostringstream whole;
    w.write(whole, v, levels);
    ASSERT_TRUE(whole.good()) << w.name;
    const std::streamsize size =
        static_cast<std::streamsize>(whole.str().size());
    for (std::streamsize room : {std::streamsize{0}, std::streamsize{5},
                                 std::streamsize{40}, size / 2, size - 1}) {
      SCOPED_TRACE(std::string(w.name) + ", room for " + std::to_string(room));
      FillingBuffer buffer(room);
      std::ostream out(&buffer);
      w.write(out, v, levels);
      EXPECT_TRUE(out.bad());
      EXPECT_EQ(buffer.taken, room);
      EXPECT_EQ(buffer.asked_after_refusal, 0);
    }
    SCOPED_TRACE(std::string(w.name) + ", a failed stream");
    FillingBuffer buffer(1 << 20);
    std::ostream out(&buffer);
    out.setstate(std::ios::failbit);
    w.write(out, v, levels);
    EXPECT_EQ(buffer.taken, 0);
  }
#ifndef _WIN32
  // A file's own buffer, on a device that is always full.
  std::ofstream full("/dev/full", std::ios::out | std::ios::binary);
  ASSERT_TRUE(full.is_open());
  write_png_gray16(full, fill_rows, fill_cols, v.data());
  full.flush();
  EXPECT_TRUE(full.bad());
#endif
}

// A PNG holds one cell at least; the raw file can be empty.
TEST(PngWriter, SizesAPngCannotHold) {
  const Values v(4, 9);
  for (auto size : {std::pair<std::int32_t, std::int32_t>{0, 4},
                    {4, 0},
                    {-1, 4},
                    {1000001, 1}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " +
                 std::to_string(size.second));
    std::ostringstream out;
    write_png_gray16(out, size.first, size.second, v.data());
    EXPECT_TRUE(out.fail());
    EXPECT_TRUE(out.str().empty());
    std::ostringstream picture;
    write_png_gray8(picture, size.first, size.second,
                    reinterpret_cast<const std::uint8_t *>(v.data()));
    EXPECT_TRUE(picture.fail());
    EXPECT_TRUE(picture.str().empty());
  }
  std::ostringstream raw;
  write_r16(raw, 0, 4, v.data());
  EXPECT_TRUE(raw.good());
  EXPECT_TRUE(raw.str().empty());
}
