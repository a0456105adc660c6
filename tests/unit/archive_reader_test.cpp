// The archive reader on its own: a member's stream reads back byte for
// byte whether the member is kept in memory or read from the archive as
// the stream goes, across the sizes where the stream's blocks begin and
// end; damage stops the run from the listing or from the read that meets
// it, with the archive's message, also when the converter is the reader.
#include "archive/archive.h"
#include "converter/job.h"
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "pack.h"
#include "reference_modules.h"
#include "sdts/first_record.h"
#include "sdts/iref.h"
#include "sdts_writer.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string bytes_of_size(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

std::string read_all(std::istream &in) {
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

ArchiveReader::Interest keep_m_list_after(const std::string &name) {
  return name == "m"       ? ArchiveReader::Interest::Kept
         : name == "after" ? ArchiveReader::Interest::Listed
                           : ArchiveReader::Interest::None;
}

TEST(ArchiveReader, MembersReadBackKeptOrStreamed) {
  for (const pack::Kind kind :
       {pack::Kind::TarGz, pack::Kind::Tar, pack::Kind::Zip}) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{65535},
          std::size_t{65536}, std::size_t{65537}, std::size_t{3 * 65536 + 7}}) {
      for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) +
                     ", size " + std::to_string(size) + ", budget " +
                     std::to_string(budget));
        ScratchDir dir;
        const std::string archive = dir.file("t.archive");
        const std::string content = bytes_of_size(size);
        pack::write(archive, kind,
                    {{"before", "x", 0}, {"m", content, 0}, {"after", "y", 0}});
        ArchiveReader::Limits limits;
        limits.budget = budget;
        auto reader = ArchiveReader::open(archive, keep_m_list_after, limits);
        ASSERT_TRUE(reader);
        // Only the members asked for, each with its place in the archive.
        ASSERT_EQ(reader->members().size(), 2u);
        EXPECT_EQ(reader->members()[0].name, "m");
        EXPECT_EQ(reader->members()[0].index, 1u);
        EXPECT_EQ(reader->members()[0].kept, budget >= size);
        EXPECT_EQ(reader->members()[1].index, 2u);
        EXPECT_FALSE(reader->members()[1].kept); // listed: never kept
        EXPECT_EQ(read_all(*reader->open_member(0)), content);
        EXPECT_EQ(read_all(*reader->open_member(1)), "y");
      }
    }
  }
}

// A sparse member of a tar: its hole reads as zeros to the size it
// declares, kept in memory or streamed.
TEST(ArchiveReader, ASparseMembersHoleReadsAsZeros) {
  for (const std::size_t budget : {std::size_t{0}, std::size_t{1} << 20}) {
    SCOPED_TRACE(budget);
    ScratchDir dir;
    const std::string archive = dir.file("t.tar");
    // Small enough that its memory comes from the heap, not fresh zeroed
    // pages (and a sanitizer's heap fills it).
    const std::string start = bytes_of_size(1000);
    pack::write(archive, pack::Kind::Tar, {{"m", start, 0, 3000}});
    ArchiveReader::Limits limits;
    limits.budget = budget;
    auto reader = ArchiveReader::open(archive, keep_m_list_after, limits);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->members().size(), 1u);
    EXPECT_EQ(reader->members()[0].kept, budget > 0);
    EXPECT_EQ(read_all(*reader->open_member(0)),
              start + std::string(3000 - start.size(), '\0'));
  }
}

// Streams of members that are not kept, read in turns, each from its own
// reading of the one descriptor: neither moves the other's place in the
// file. One of them outlives the reader.
TEST(ArchiveReader, StreamsReadSideBySideAndOutliveTheReader) {
  for (const pack::Kind kind :
       {pack::Kind::Tar, pack::Kind::TarGz, pack::Kind::ZipStored}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ScratchDir dir;
    const std::string archive = dir.file("t.archive");
    const std::string a = bytes_of_size(300000);
    const std::string b = bytes_of_size(200000).substr(1);
    pack::write(archive, kind, {{"a", a, 0}, {"b", b, 0}});
    ArchiveReader::Limits limits;
    limits.budget = 0;
    auto reader = ArchiveReader::open(
        archive,
        [](const std::string &) { return ArchiveReader::Interest::Listed; },
        limits);
    ASSERT_TRUE(reader);
    auto first = reader->open_member(0);
    auto second = reader->open_member(1);
    reader.reset();
    std::string got_a, got_b;
    char piece[7000];
    while (*first || *second) {
      if (first->read(piece, sizeof piece) || first->gcount() > 0)
        got_a.append(piece, static_cast<std::size_t>(first->gcount()));
      if (second->read(piece, sizeof piece) || second->gcount() > 0)
        got_b.append(piece, static_cast<std::size_t>(second->gcount()));
    }
    EXPECT_EQ(got_a, a);
    EXPECT_EQ(got_b, b);
  }
}

// A reader that stops early drops its stream without a fault.
TEST(ArchiveReader, AStreamReadInPartEndsQuietly) {
  ScratchDir dir;
  const std::string archive = dir.file("t.tar");
  pack::write(archive, pack::Kind::Tar, {{"m", bytes_of_size(1 << 20), 0}});
  auto reader = ArchiveReader::open(
      archive,
      [](const std::string &) { return ArchiveReader::Interest::Listed; }, {});
  ASSERT_TRUE(reader);
  auto in = reader->open_member(0);
  char first[10];
  ASSERT_TRUE(in->read(first, sizeof first));
  EXPECT_EQ(std::string(first, sizeof first), bytes_of_size(10));
  EXPECT_NO_THROW(in.reset());
}

// A zip of the one deflated member `m`, as the test writer makes it: its
// size and checksum in a record after its data.
std::string one_member_zip(ScratchDir &dir,
                           const std::string &content = bytes_of_size(200000)) {
  const std::string archive = dir.file("t.zip");
  pack::write(archive, pack::Kind::Zip, {{"m", content, 0}});
  return archive;
}

// The listing of `archive` stops on the damage of member `m`, its message
// holding `reason`.
void expect_damaged_m(const std::string &archive, const char *reason = "") {
  try {
    ArchiveReader::open(archive, keep_m_list_after, {});
    ADD_FAILURE() << "the listing passed";
  } catch (const Stop &stop) {
    const std::string what = stop.what();
    EXPECT_EQ(what.rfind(archive + ": damaged archive: member m: ", 0), 0u)
        << what;
    EXPECT_NE(what.find(reason), std::string::npos) << what;
  }
}

// A deflated zip member whose bytes do not give the checksum that its
// directory and the record after its data both give, or whose deflated
// bytes are bent: found damaged as the archive is listed, with libarchive's
// reason, whoever inflates it.
TEST(ArchiveReader, ABentDeflatedMemberStopsTheListing) {
  ScratchDir dir;
  const std::string archive = one_member_zip(dir);
  const std::string whole = read_file(archive);
  // The writer gives every member's size and checksum after its data.
  const std::size_t central = whole.rfind("PK\1\2");
  const std::size_t after = whole.rfind("PK\7\x08");
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  struct Case {
    const char *label;
    std::vector<std::size_t> bent; // bytes whose lowest bit is turned
    const char *reason;            // a word of libarchive's reason
  };
  const Case cases[] = {{"Checksum", {central + 16, after + 4}, "CRC"},
                        {"Data", {after / 2}, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = whole;
    for (const std::size_t at : c.bent)
      bytes[at] = static_cast<char>(bytes[at] ^ 1);
    dir.write("t.zip", bytes);
    expect_damaged_m(archive, c.reason);
  }
}

// A zip member's local header may name another method than its directory
// entry: libarchive reads the member by the local header's, so it is
// damage here too, not a member to be inflated by the directory's word.
TEST(ArchiveReader, AMemberWhoseLocalHeaderNamesAnotherMethodIsDamaged) {
  ScratchDir dir;
  const std::string archive = one_member_zip(dir);
  const std::string whole = read_file(archive);
  ASSERT_EQ(whole.compare(0, 4, "PK\3\4"), 0);
  ASSERT_EQ(whole[8], 8);                            // deflated
  for (const char method : {'\0', '\x0c', '\x0e'}) { // stored, bzip2, lzma
    SCOPED_TRACE(static_cast<int>(method));
    std::string bytes = whole;
    bytes[8] = method;
    dir.write("t.zip", bytes);
    expect_damaged_m(archive);
  }
}

std::string le_bytes(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

std::uint64_t le_value(const std::string &s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 |
        static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The one member `m` of a zip from the writer, which sizes it after its
// data, in a zip rebuilt as most are: sized in its local header, no record
// after its data, and `comment` after the end record.
std::string sized_before(const std::string &packed,
                         const std::string &comment) {
  const std::size_t central = packed.rfind("PK\1\2");
  const auto start = static_cast<std::size_t>(30 + le_value(packed, 26, 2) +
                                              le_value(packed, 28, 2));
  const std::string sums = packed.substr(central + 16, 12); // crc, sizes
  const auto deflated = static_cast<std::size_t>(le_value(sums, 4, 4));
  const std::string local =
      std::string("PK\3\4\x14\0\0\0\x08\0", 10) + std::string(4, '\0') + sums +
      le_bytes(1, 2) + le_bytes(0, 2) + "m" + packed.substr(start, deflated);
  const std::string directory =
      std::string("PK\1\2\x14\0\x14\0\0\0\x08\0", 12) + std::string(4, '\0') +
      sums + le_bytes(1, 2) + std::string(12, '\0') + le_bytes(0, 4) + "m";
  return local + directory + std::string("PK\5\6", 4) + std::string(4, '\0') +
         le_bytes(1, 2) + le_bytes(1, 2) + le_bytes(directory.size(), 4) +
         le_bytes(local.size(), 4) + le_bytes(comment.size(), 2) + comment;
}

// A zip whose end record libarchive does not find, as when its comment holds
// another end record's signature or is longer than the 16 KiB it searches,
// is read by its local headers. A checksum there that is not the directory's
// is then damage, however the member is inflated.
TEST(ArchiveReader, AZipReadByItsLocalHeadersIsCheckedByThem) {
  ScratchDir dir;
  const std::string content = bytes_of_size(200000);
  const std::string archive = one_member_zip(dir, content);
  const std::string packed = read_file(archive);
  struct Case {
    const char *label;
    std::string comment;
    bool bent; // the local header's checksum
  };
  const Case cases[] = {
      {"Whole", "", false},
      {"WholeReadByLocalHeaders",
       std::string("PK\5\6", 4) + std::string(18, '\xff'), false},
      {"BentReadByLocalHeaders",
       std::string("PK\5\6", 4) + std::string(18, '\xff'), true},
      {"BentBeyondTheSearch", std::string(20000, 'c'), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = sized_before(packed, c.comment);
    if (c.bent)
      bytes[14] = static_cast<char>(bytes[14] ^ 1);
    dir.write("t.zip", bytes);
    try {
      auto reader = ArchiveReader::open(archive, keep_m_list_after, {});
      ASSERT_TRUE(reader);
      EXPECT_FALSE(c.bent) << "the listing passed";
      ASSERT_EQ(reader->members().size(), 1u);
      EXPECT_EQ(read_all(*reader->open_member(0)), content);
    } catch (const Stop &stop) {
      const std::string what = stop.what();
      EXPECT_TRUE(c.bent) << what;
      EXPECT_EQ(what.rfind(archive + ": damaged archive: member m: ", 0), 0u)
          << what;
    }
  }
}

// A zip that holds a second central directory, its member's checksum bent,
// where libarchive looks for the directory: after an end record's signature
// in the end record's comment, or by a zip64 locator just before the end
// record. libarchive reads the member by that directory, and so finds it
// damaged; so must the program, however the member is inflated.
TEST(ArchiveReader, AZipIsReadByTheDirectoryLibarchiveFinds) {
  ScratchDir dir;
  const std::string archive = one_member_zip(dir);
  const std::string packed = read_file(archive);
  const std::size_t end = packed.rfind("PK\5\6");
  const std::size_t start = packed.rfind("PK\1\2");
  ASSERT_EQ(packed.size(), end + 22); // one member, no comment
  std::string bent = packed.substr(start, end - start);
  bent[16] = static_cast<char>(bent[16] ^ 1);
  const std::string length = le_bytes(bent.size(), 4);

  // After the end record, whose comment they are: the second directory, and
  // an end record for it that ends nothing.
  std::string second_end = packed.substr(end);
  second_end.replace(20, 2, le_bytes(bent.size() + 22, 2));
  const std::string after_end = packed.substr(0, end) + second_end + bent +
                                std::string("PK\5\6\0\0\0\0\1\0\1\0", 12) +
                                length + le_bytes(packed.size(), 4) +
                                le_bytes(1, 2);

  // The comment of the directory's last entry: the second directory, a
  // zip64 end record for it and the locator of that record.
  const std::size_t second = end;
  const std::string zip64 = std::string("PK\6\6", 4) + le_bytes(44, 8) +
                            le_bytes(45, 2) + le_bytes(45, 2) + le_bytes(0, 8) +
                            le_bytes(1, 8) + le_bytes(1, 8) +
                            le_bytes(bent.size(), 8) + le_bytes(second, 8);
  const std::string locator = std::string("PK\6\7", 4) + le_bytes(0, 4) +
                              le_bytes(second + bent.size(), 8) +
                              le_bytes(1, 4);
  std::string directory = packed.substr(start, end - start);
  const std::string comment = bent + zip64 + locator;
  directory.replace(32, 2, le_bytes(comment.size(), 2));
  std::string last_end = packed.substr(end);
  last_end.replace(12, 4, le_bytes(directory.size() + comment.size(), 4));
  const std::string by_locator =
      packed.substr(0, start) + directory + comment + last_end;

  for (const std::string *bytes : {&after_end, &by_locator}) {
    SCOPED_TRACE(bytes == &after_end ? "AfterTheEnd" : "ByALocator");
    dir.write("t.zip", *bytes);
    expect_damaged_m(archive, "CRC");
  }
}

// A stored zip whose member no longer matches its checksum. A member to be
// read is found damaged as the archive is listed, kept or not; one only
// listed is found damaged by the read that reaches its end.
TEST(ArchiveReader, ABentMemberStopsTheListingOrTheReadThatMeetsIt) {
  struct Case {
    const char *label;
    ArchiveReader::Interest interest;
    std::size_t budget;
    bool at_listing;
  };
  const Case cases[] = {
      {"KeptInMemory", ArchiveReader::Interest::Kept, std::size_t{1} << 20,
       true},
      {"ToBeReadButTooLarge", ArchiveReader::Interest::Kept, 0, true},
      {"OnlyListed", ArchiveReader::Interest::Listed, std::size_t{1} << 20,
       false},
  };
  ScratchDir dir;
  const std::string archive = dir.file("t.zip");
  const std::string content = bytes_of_size(200000);
  pack::write(archive, pack::Kind::ZipStored, {{"m", content, 0}});
  std::string bytes = read_file(archive);
  const std::size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 150000] = static_cast<char>(bytes[at + 150000] ^ 1);
  dir.write("t.zip", bytes);
  const std::string expected = archive + ": damaged archive: member m: ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveReader::Limits limits;
    limits.budget = c.budget;
    const auto interest = [&c](const std::string &) { return c.interest; };
    if (c.at_listing) {
      try {
        ArchiveReader::open(archive, interest, limits);
        ADD_FAILURE() << "the listing passed";
      } catch (const Stop &stop) {
        EXPECT_EQ(std::string(stop.what()).rfind(expected, 0), 0u)
            << stop.what();
      }
      continue;
    }
    auto reader = ArchiveReader::open(archive, interest, limits);
    ASSERT_TRUE(reader);
    // Read from its buffer, or by the stream's own reads, which would
    // otherwise take the fault for a failed read.
    for (const bool by_buffer : {true, false}) {
      SCOPED_TRACE(by_buffer ? "buffer" : "stream");
      auto in = reader->open_member(0);
      char piece[65536];
      ASSERT_TRUE(in->read(piece, sizeof piece)); // the damage lies further
      try {
        if (by_buffer)
          read_all(*in);
        else
          while (in->read(piece, sizeof piece)) {
          }
        ADD_FAILURE() << "the stream read to its end";
      } catch (const Stop &stop) {
        EXPECT_EQ(std::string(stop.what()).rfind(expected, 0), 0u)
            << stop.what();
        EXPECT_NE(std::string(stop.what()).find("CRC"), std::string::npos)
            << stop.what();
      }
    }
  }
}

// The converter reading a member as it goes, which turns out damaged in its
// last bytes: the run stops with the archive's message, not as a module
// that ends or fails to read.
TEST(ArchiveReader, TheConverterStopsWithTheArchivesDamage) {
  std::vector<std::vector<std::int16_t>> rows(
      600, std::vector<std::int16_t>(100, 1234));
  const std::string cel0 =
      sdts_writer::cel0_module(rows, sdts_writer::Layout::AllD);
  ASSERT_GT(cel0.size(), 2 * std::size_t{65536});
  ScratchDir dir;
  const std::string ldef =
      dir.write("0042LDEF.DDF", sdts_writer::ldef_module(600, 100));
  const std::string archive = dir.file("t.zip");
  pack::write(archive, pack::Kind::ZipStored, {{"0042CEL0.DDF", cel0, 0}});
  std::string bytes = read_file(archive);
  const std::size_t at = bytes.find(cel0);
  ASSERT_NE(at, std::string::npos);
  // A cell of the last row: the converter reads it as any other.
  const std::size_t bent = at + cel0.size() - 10;
  bytes[bent] = static_cast<char>(bytes[bent] ^ 1);
  dir.write("t.zip", bytes);
  auto reader = ArchiveReader::open(
      archive,
      [](const std::string &) { return ArchiveReader::Interest::Listed; }, {});
  ASSERT_TRUE(reader);
  BatchJob job;
  job.ldef = ModuleSource::file(ldef);
  job.cel0 =
      ModuleSource::stream(reader->open_member(0), archive + "(0042CEL0.DDF)");
  job.shown = dir.file("o.tga");
  job.output = ::open(job.shown.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(job.output, 0);
  FedConsole console;
  try {
    valdoren v(console, job);
    ADD_FAILURE() << "the conversion ran through";
  } catch (const Stop &stop) {
    EXPECT_EQ(
        std::string(stop.what())
            .rfind(archive + ": damaged archive: member 0042CEL0.DDF: ", 0),
        0u)
        << stop.what();
  }
  ::close(job.output);
}

// A reference module read from its stream, found damaged there: the run
// fails with the archive's message, where a module's own fault would only
// leave the image without its sidecars.
TEST(ArchiveReader, AReferenceModuleFoundDamagedFailsTheRun) {
  ScratchDir dir;
  const std::string archive = dir.file("t.zip");
  reference_modules::Iref i;
  i.xorg = "500000";
  const std::string iref = reference_modules::iref_module(i);
  pack::write(archive, pack::Kind::ZipStored, {{"0042IREF.DDF", iref, 0}});
  std::string bytes = read_file(archive);
  const std::size_t at = bytes.find("500000");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = '9';
  dir.write("t.zip", bytes);
  auto reader = ArchiveReader::open(
      archive,
      [](const std::string &) { return ArchiveReader::Interest::Listed; }, {});
  ASSERT_TRUE(reader);
  auto in = reader->open_member(0);
  try {
    sdts::read_iref(*in, archive + "(0042IREF.DDF)");
    ADD_FAILURE() << "the module was read";
  } catch (const sdts::Unreadable &u) {
    EXPECT_EQ(std::string(u.what()).rfind(
                  archive + ": damaged archive: member 0042IREF.DDF: ", 0),
              0u)
        << u.what();
  }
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
  EXPECT_FALSE(ArchiveReader::open(
      dir.path(),
      [](const std::string &) { return ArchiveReader::Interest::Kept; }, {}));
}

// An archive on a pipe is read once: every member to be read is kept in
// memory, past the budget of a file's reading, up to the stream's own
// bound; a member only listed cannot be read, and one past the bound stops
// the listing.
TEST(ArchiveReader, APipeIsReadOnceWithItsMembersKept) {
  ScratchDir dir;
  const std::string archive = dir.file("t.tar.gz");
  const std::string content = bytes_of_size(3 * 65536 + 7);
  pack::write(archive, pack::Kind::TarGz,
              {{"before", "x", 0}, {"m", content, 0}, {"after", "y", 0}});
  const std::string bytes = read_file(archive);
  for (const std::size_t streamed : {content.size(), content.size() - 1}) {
    SCOPED_TRACE(streamed);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n =
            ::write(ends[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0)
          break;
        at += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    ArchiveReader::Limits limits;
    limits.budget = 0;
    limits.streamed = streamed;
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    try {
      auto reader = ArchiveReader::open(path, keep_m_list_after, limits);
      ASSERT_TRUE(reader);
      EXPECT_EQ(streamed, content.size());
      ASSERT_EQ(reader->members().size(), 2u);
      EXPECT_TRUE(reader->members()[0].kept);
      EXPECT_EQ(read_all(*reader->open_member(0)), content);
      EXPECT_THROW(reader->open_member(1), Stop);
    } catch (const Stop &s) {
      EXPECT_LT(streamed, content.size());
      EXPECT_EQ(std::string(s.what()),
                path + ": member m: more than " + std::to_string(streamed) +
                    " bytes of modules from a stream, the most this program "
                    "keeps in memory; give the archive as a file");
    }
    // The rest of the pipe is drained so the writer ends.
    char sink[4096];
    while (::read(ends[0], sink, sizeof sink) > 0) {
    }
    writer.join();
    ::close(ends[0]);
  }
}

} // namespace
