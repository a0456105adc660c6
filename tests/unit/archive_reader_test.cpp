// The archive reader on its own: a member reads back byte for byte whether
// it is kept in memory or fed on a pipe, across the sizes where the feed's
// first piece and its blocks begin and end.
#include "archive/archive.h"
#include "harness.h"
#include "pack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace {

std::string bytes_of_size(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

TEST(ArchiveReader, MembersReadBackKeptOrFed) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
        std::size_t{4097}, std::size_t{65536 + 4096},
        std::size_t{3 * 65536 + 7}}) {
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", budget " +
                   std::to_string(budget));
      ScratchDir dir;
      const std::string archive = dir.file("t.tar.gz");
      const std::string content = bytes_of_size(size);
      pack::write(archive, pack::Kind::TarGz,
                  {{"before", "x", 0}, {"m", content, 0}, {"after", "y", 0}});
      ArchiveReader::Limits limits;
      limits.budget = budget;
      auto reader = ArchiveReader::open(
          archive,
          [](const std::string &name) {
            return name == "m"       ? ArchiveReader::Interest::Kept
                   : name == "after" ? ArchiveReader::Interest::Listed
                                     : ArchiveReader::Interest::None;
          },
          limits);
      ASSERT_TRUE(reader);
      // Only the members asked for, each with its place in the archive.
      ASSERT_EQ(reader->members().size(), 2u);
      EXPECT_EQ(reader->members()[0].name, "m");
      EXPECT_EQ(reader->members()[0].index, 1u);
      EXPECT_EQ(reader->members()[0].memory >= 0, budget >= size);
      EXPECT_EQ(reader->members()[1].index, 2u);
      EXPECT_EQ(reader->members()[1].memory, -1); // listed: never kept
      EXPECT_EQ(read_file(reader->open_member(0)), content);
      EXPECT_EQ(read_file(reader->open_member(1)), "y");
      EXPECT_NO_THROW(reader->finish());
    }
  }
}

// A reader that stops early ends the feed without a fault.
TEST(ArchiveReader, AFeedWhoseReaderStopsEndsQuietly) {
  ScratchDir dir;
  const std::string archive = dir.file("t.tar");
  pack::write(archive, pack::Kind::Tar, {{"m", bytes_of_size(1 << 20), 0}});
  auto reader = ArchiveReader::open(
      archive,
      [](const std::string &) { return ArchiveReader::Interest::Listed; }, {});
  ASSERT_TRUE(reader);
  {
    std::ifstream in(reader->open_member(0), std::ios::binary);
    char first[10];
    ASSERT_TRUE(in.read(first, sizeof first));
    EXPECT_EQ(std::string(first, sizeof first), bytes_of_size(10));
  }
  EXPECT_NO_THROW(reader->finish());
}

TEST(ArchiveReader, AnyOtherFileIsNoArchive) {
  ScratchDir dir;
  for (const std::string content : {"", "plain text\n", "00286LE1  0600"}) {
    const std::string path = dir.write("f", content);
    EXPECT_FALSE(ArchiveReader::open(
        path, [](const std::string &) { return ArchiveReader::Interest::Kept; },
        {}))
        << content;
  }
}

} // namespace
