// Transfers read from inside their archives: modules kept in memory and
// modules read from the archive as they are read give what the unpacked
// files give; damaged,
// empty, crowded and hostile archives stop with one line naming them.
#include "harness.h"
#include "pack.h"
#include "reference_modules.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

// A cell module larger than the archive reader keeps in memory (4 MiB), so
// that it is read from the archive as the converter goes: 9000 rows of 499
// columns are about 9 MB.
struct BigTransfer {
  ScratchDir dir;
  std::string ldef;
  std::string cel0;
  BigTransfer() {
    const RunResult r = run_program(
        MKSAMPLE_EXE, {"-s", "9000x499", "-p", "big0", dir.path()}, "", 60);
    if (r.status != 0)
      throw std::runtime_error("mksample: " + r.err);
    ldef = read_file(dir.file("big0LDEF.DDF"));
    cel0 = read_file(dir.file("big0CEL0.DDF"));
  }
};

const BigTransfer &big() {
  static const BigTransfer transfer;
  return transfer;
}

std::string replaced(std::string text, const std::string &from,
                     const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A cell module's content, and the LDEF module it goes with.
struct Content {
  const char *label;
  bool large;
  std::string (*cel0)(const std::string &whole);
};
void PrintTo(const Content &c, std::ostream *os) { *os << c.label; }

std::string whole(const std::string &c) { return c; }
std::string half(const std::string &c) { return c.substr(0, c.size() / 2); }
// A DDR length below five: the first record starts among its characters.
std::string short_ddr(const std::string &c) { return "00003" + c.substr(5); }
std::string zero_ddr(const std::string &c) { return "00000" + c.substr(5); }

class FromArchive : public ::testing::TestWithParam<Content> {};

// The same status, transcript, message (but for the module's name) and image
// from the archive as from the unpacked modules, whether the cell module is
// kept in memory or streamed from the archive.
TEST_P(FromArchive, AsFromTheUnpackedModules) {
  const Content &c = GetParam();
  ScratchDir dir;
  const std::string ldef = c.large ? big().ldef : read_file(sample_ldef());
  const std::string cel0 =
      c.cel0(c.large ? big().cel0 : read_file(sample_cel0()));
  const std::string unpacked = dir.write("0042CEL0.DDF", cel0);
  dir.write("0042LDEF.DDF", ldef);
  // The cell module first, as a sorted listing puts it.
  for (const pack::Kind kind : {pack::Kind::TarGz, pack::Kind::Zip}) {
    const std::string archive = dir.file("t.archive");
    pack::write(archive, kind,
                {{"0042CEL0.DDF", cel0}, {"0042LDEF.DDF", ldef}});
    const RunResult plain = run_valdoren(
        {"-v", dir.file("0042LDEF.DDF"), unpacked, dir.file("plain.tga")}, "",
        30);
    const RunResult packed =
        run_valdoren({"-v", archive, dir.file("packed.tga")}, "", 30);
    EXPECT_EQ(packed.status, plain.status);
    // The last line names the image written.
    EXPECT_EQ(packed.out,
              replaced(plain.out, dir.file("plain"), dir.file("packed")));
    EXPECT_EQ(packed.err,
              replaced(plain.err, unpacked, archive + "(0042CEL0.DDF)"));
    EXPECT_EQ(file_exists(dir.file("packed.tga")),
              file_exists(dir.file("plain.tga")));
    if (plain.status == 0) {
      EXPECT_EQ(read_file(dir.file("packed.tga")),
                read_file(dir.file("plain.tga")));
    }
    std::remove(dir.file("packed.tga").c_str());
    std::remove(dir.file("plain.tga").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    CellModules, FromArchive,
    ::testing::Values(Content{"Kept", false, whole},
                      Content{"KeptAndCut", false, half},
                      Content{"KeptShortDdr", false, short_ddr},
                      Content{"Streamed", true, whole},
                      Content{"StreamedAndCut", true, half},
                      Content{"StreamedShortDdr", true, short_ddr},
                      Content{"StreamedZeroDdr", true, zero_ddr}),
    [](const ::testing::TestParamInfo<Content> &info) {
      return std::string(info.param.label);
    });

struct Bad {
  const char *label;
  pack::Kind kind;
  std::vector<std::pair<std::string, int>>
      members;         // name, 0 LDEF 1 CEL0 2 text
  double keep;         // the fraction of the archive kept, 1 for all
  const char *message; // what the one line says after the archive's name
};
void PrintTo(const Bad &c, std::ostream *os) { *os << c.label; }

class BadArchive : public ::testing::TestWithParam<Bad> {};

TEST_P(BadArchive, StopsWithOneLineAndNoImage) {
  const Bad &b = GetParam();
  ScratchDir dir;
  const std::string contents[] = {read_file(sample_ldef()),
                                  read_file(sample_cel0()), "a note\n"};
  std::vector<pack::Member> members;
  for (const auto &m : b.members)
    members.push_back({m.first, contents[m.second], 0});
  const std::string archive = dir.file("t.archive");
  pack::write(archive, b.kind, members);
  if (b.keep < 1) {
    const std::string bytes = read_file(archive);
    dir.write("t.archive",
              bytes.substr(0, static_cast<std::size_t>(
                                  static_cast<double>(bytes.size()) * b.keep)));
  }
  const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("valdoren: " + archive + ": " + b.message, 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(file_exists(dir.file("o.tga")));
}

const std::vector<std::pair<std::string, int>> transfer = {
    {"0042CEL0.DDF", 1}, {"0042LDEF.DDF", 0}, {"README", 2}};

INSTANTIATE_TEST_SUITE_P(
    Archives, BadArchive,
    ::testing::Values(
        Bad{"TruncatedTarGz", pack::Kind::TarGz, transfer, 0.6,
            "damaged archive: "},
        Bad{"TruncatedTar", pack::Kind::Tar, transfer, 0.6,
            "damaged archive: member 0042CEL0.DDF: Truncated tar archive"},
        Bad{"TruncatedZip", pack::Kind::Zip, transfer, 0.6,
            "damaged archive: "},
        Bad{"TwoTransfers",
            pack::Kind::TarGz,
            {{"0042LDEF.DDF", 0},
             {"0042CEL0.DDF", 1},
             {"0043LDEF.DDF", 0},
             {"0043CEL0.DDF", 1}},
            1,
            "more than one transfer inside (0042, 0043)"},
        Bad{"OneTransferInTwoFolders",
            pack::Kind::Zip,
            {{"a/0042LDEF.DDF", 0},
             {"a/0042CEL0.DDF", 1},
             {"b/0042ldef.ddf", 0},
             {"b/0042cel0.ddf", 1}},
            1,
            "more than one transfer inside (a/0042, b/0042)"},
        Bad{"TwoLdefsInOneCase",
            pack::Kind::Tar,
            {{"0042LDEF.DDF", 0}, {"0042ldef.ddf", 0}, {"0042CEL0.DDF", 1}},
            1,
            "more than one LDEF module inside: 0042LDEF.DDF, 0042ldef.ddf"},
        Bad{"NoTransfer",
            pack::Kind::TarGz,
            {{"README", 2}},
            1,
            "no transfer inside"},
        Bad{"Empty", pack::Kind::Tar, {}, 1, "no transfer inside"},
        Bad{"NoCellModule",
            pack::Kind::TarBz2,
            {{"0042LDEF.DDF", 0}},
            1,
            "no CEL0 module 0042CEL0.DDF inside"},
        Bad{"TwoFoldersDeep",
            pack::Kind::TarXz,
            {{"a/b/0042LDEF.DDF", 0}, {"a/b/0042CEL0.DDF", 1}},
            1,
            "no transfer inside"},
        Bad{"NamesOutsideTheTree",
            pack::Kind::Tar,
            {{"../0042LDEF.DDF", 0}, {"/0042CEL0.DDF", 1}},
            1,
            "no transfer inside"},
        Bad{"Encrypted", pack::Kind::EncryptedZip, transfer, 1,
            "member 0042CEL0.DDF is encrypted"}),
    [](const ::testing::TestParamInfo<Bad> &info) {
      return std::string(info.param.label);
    });

TEST(Archive, NeitherAnArchiveNorAModule) {
  ScratchDir dir;
  const std::string notes = dir.write("notes.tar.gz", "plain text\n");
  const RunResult r = run_valdoren({notes, dir.file("o.tga")}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + notes +
                       ": not an archive nor a module of an SDTS transfer (a "
                       "tar or zip archive, or a name like xxxxCATD.DDF)\n");
}

// Names that climb out of the archive's tree or start at the root are only
// names: the transfer beside them converts, and no file is made from them.
TEST(Archive, MembersNamedOutsideTheTreeMakeNothing) {
  ScratchDir dir;
  const std::string absolute = dir.file("absolute");
  const std::string archive = dir.file("t.tar");
  pack::write(archive, pack::Kind::Tar,
              {{"../../escaped", "x", 0},
               {absolute, "x", 0},
               {"../0042LDEF.DDF", "not this one", 0},
               pack::file("0042LDEF.DDF", sample_ldef()),
               pack::file("0042CEL0.DDF", sample_cel0())});
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.file("a/b").c_str(), 0777), 0);
  {
    InFolder inside(dir.file("a/b"));
    const RunResult r = run_valdoren({archive, "o.tga"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a", "t.tar"}));
  EXPECT_EQ(names_in(dir.file("a/b")), (std::set<std::string>{"o.tga"}));
  ASSERT_EQ(run_valdoren({sample_ldef(), sample_cel0(), dir.file("p.tga")}, "")
                .status,
            0);
  EXPECT_EQ(read_file(dir.file("a/b/o.tga")), read_file(dir.file("p.tga")));
}

TEST(Archive, ImageOverTheArchiveIsRefused) {
  ScratchDir dir;
  const std::string archive = dir.file("t.tar");
  pack::write(archive, pack::Kind::Tar,
              {pack::file("0042LDEF.DDF", sample_ldef()),
               pack::file("0042CEL0.DDF", sample_cel0())});
  const std::string before = read_file(archive);
  const RunResult r = run_valdoren({archive, archive}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + archive +
                       ": is the archive; an image would destroy it\n");
  EXPECT_EQ(read_file(archive), before);
}

// A cell module of 300 MiB of zeros: read only as far as the conversion
// needs, in bounded memory (no more address space than 256 MiB, no
// file over 16 MiB), and over within seconds.
TEST(Archive, HugeMemberOfZerosEndsSoonInBoundedMemory) {
  ScratchDir dir;
  const std::string archive = dir.file("zeros.tar.gz");
  pack::write(archive, pack::Kind::TarGz,
              {{"0042CEL0.DDF", "", std::size_t{300} << 20},
               pack::file("0042LDEF.DDF", sample_ldef())});
  RunLimits limits;
#ifndef VALDOREN_ASAN // its shadow memory takes more address space than that
  limits.address_space = rlim_t{256} << 20;
#endif
  limits.file_size = rlim_t{16} << 20;
  limits.ignore_sigxfsz = true;
  const RunResult r =
      run_valdoren({archive, dir.file("o.tga")}, "", 30, limits);
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(r.seconds, time_bound(5));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + archive +
                       "(0042CEL0.DDF): data record 1 has no leader and "
                       "follows no 'D' or 'R' record\n");
  EXPECT_FALSE(file_exists(dir.file("o.tga")));
}

} // namespace

namespace {

// A DDR length below five starts the records among its own characters (at
// byte 0 for a negative one). Whether the module is a file or streamed from
// an archive, it reads as a module with a DDR of five bytes followed by those
// characters and the records.
TEST(Archive, ShortDdrLengthStartsTheRecordsAmongItsCharacters) {
  const std::string records = big().cel0.substr(
      static_cast<std::size_t>(std::stoi(big().cel0.substr(0, 5))));
  for (const std::string length : {"00000", "00003", "00004", "-0001"}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const int start = std::max(0, std::stoi(length));
    const std::string ldef = dir.write("big0LDEF.DDF", big().ldef);
    const std::string shorter = dir.write("big0CEL0.DDF", length + records);
    const std::string longer = dir.write(
        "long.ddf",
        "00005" + length.substr(static_cast<std::size_t>(start)) + records);
    const std::string archive = dir.file("t.tar.gz");
    pack::write(archive, pack::Kind::TarGz,
                {{"big0LDEF.DDF", big().ldef, 0},
                 {"big0CEL0.DDF", length + records, 0}});
    const RunResult a =
        run_valdoren({"-v", ldef, shorter, dir.file("a.tga")}, "", 30);
    const RunResult b =
        run_valdoren({"-v", ldef, longer, dir.file("b.tga")}, "", 30);
    const RunResult c =
        run_valdoren({"-v", archive, dir.file("c.tga")}, "", 30);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, replaced(b.err, longer, shorter));
    EXPECT_EQ(c.status, a.status);
    EXPECT_EQ(c.out, a.out);
    EXPECT_EQ(c.err, replaced(a.err, shorter, archive + "(big0CEL0.DDF)"));
  }
}

} // namespace

namespace {

// A streamed cell module damaged inside the archive: whatever the converter
// would make of its bytes, the fault told is the archive's.
TEST(Archive, DamageInAStreamedModuleIsTheArchives) {
  ScratchDir dir;
  const std::string archive = dir.file("t.zip");
  pack::write(
      archive, pack::Kind::Zip,
      {{"big0CEL0.DDF", big().cel0, 0}, {"big0LDEF.DDF", big().ldef, 0}});
  std::string bytes = read_file(archive);
  for (std::size_t at : {bytes.size() / 3, bytes.size() / 3 + 1})
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  dir.write("t.zip", bytes);
  const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "", 30);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + archive + ": damaged archive: ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(file_exists(dir.file("o.tga")));
}

} // namespace

namespace {

// A transfer with its reference modules, `folder` (with its slash) and
// `prefix` giving the members' names; `cel0` in place of the sample's.
std::vector<pack::Member> georeferenced(const std::string &folder,
                                        const std::string &prefix,
                                        const std::string &cel0) {
  using namespace reference_modules;
  Iref i;
  i.xorg = "500000";
  i.yorg = "4000000";
  i.xhrs = "10";
  i.yhrs = "10";
  return {{folder + prefix + "CEL0.DDF", cel0, 0},
          {folder + prefix + "IREF.DDF", iref_module(i), 0},
          pack::file(folder + prefix + "LDEF.DDF", sample_ldef()),
          {folder + prefix + "RSDF.DDF", rsdf_binary_module(1005, 2995), 0},
          {folder + prefix + "XREF.DDF", xref_module("UTM", "NAX", "17"), 0}};
}

// A stored zip whose member is bent after it was written: its checksum no
// longer holds. Kept in memory or streamed, the member is the archive's
// damage.
struct Bent {
  const char *label;
  bool large;           // the big cell module, streamed
  const char *member;   // the member bent
  const char *original; // bytes of it, the first of which is changed
  char bent;            // to this
};
void PrintTo(const Bent &c, std::ostream *os) { *os << c.label; }

class BentMember : public ::testing::TestWithParam<Bent> {};

TEST_P(BentMember, IsADamagedArchive) {
  const Bent &b = GetParam();
  ScratchDir dir;
  std::vector<pack::Member> members =
      georeferenced("", "0042", read_file(sample_cel0()));
  if (b.large)
    members = {{"0042CEL0.DDF", big().cel0, 0},
               {"0042LDEF.DDF", big().ldef, 0}};
  const std::string archive = dir.file("t.zip");
  pack::write(archive, pack::Kind::ZipStored, members);
  std::string bytes = read_file(archive);
  std::string content;
  for (const pack::Member &m : members)
    if (m.name == b.member)
      content = m.bytes;
  const std::size_t start = bytes.find(content);
  ASSERT_NE(start, std::string::npos);
  const std::size_t at = bytes.find(b.original, start);
  ASSERT_LT(at, start + content.size());
  bytes[at] = b.bent;
  dir.write("t.zip", bytes);
  const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "", 30);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + archive + ": damaged archive: member " +
                            b.member + ": ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("CRC"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    StoredZip, BentMember,
    ::testing::Values(
        Bent{"KeptCellModule", false, "0042CEL0.DDF", "\x05", '\x0d'},
        Bent{"KeptReferenceModule", false, "0042IREF.DDF", "500000", '9'},
        Bent{"StreamedCellModule", true, "0042CEL0.DDF", "\x05", '\x0d'}),
    [](const ::testing::TestParamInfo<Bent> &info) {
      return std::string(info.param.label);
    });

// A sparse member declaring a petabyte, kept in memory or streamed: refused
// at its header, before any of it is read (a stream would fill the hole with
// zeros at seconds a terabyte).
TEST(Archive, MemberLargerThanAnyModuleIsRefusedAtItsHeader) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "streamed" : "kept");
    ScratchDir dir;
    const std::string archive = dir.file("t.tar");
    const std::uint64_t petabyte = std::uint64_t{1} << 50;
    pack::write(
        archive, pack::Kind::Tar,
        {{"0042CEL0.DDF", large ? big().cel0 : read_file(sample_cel0()), 0,
          petabyte},
         {"0042LDEF.DDF", large ? big().ldef : read_file(sample_ldef()), 0}});
    const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + archive +
                         ": member 0042CEL0.DDF declares " +
                         std::to_string(petabyte) +
                         " bytes, more than any module holds (3276767232)\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t.tar"});
  }
}

// What one archive decompresses is bounded: a member of zeros that is no
// module, passed over in a compressed tar, and a cell module of zeros in a zip,
// read on after the converter has stopped at it. The limit (4 GiB) is lowered
// for the test to 16 MiB through the variable that can only lower it.
TEST(Archive, DecompressionBombStopsAtTheLimit) {
  const ScopedEnv limit("VALDOREN_TEST_DECOMPRESSION_LIMIT", "16777216");
  const std::size_t zeros = std::size_t{64} << 20;
  struct Case {
    pack::Kind kind;
    std::vector<pack::Member> members;
  };
  const Case cases[] = {{pack::Kind::TarGz,
                         {{"zeros", "", zeros},
                          pack::file("0042CEL0.DDF", sample_cel0()),
                          pack::file("0042LDEF.DDF", sample_ldef())}},
                        {pack::Kind::TarBz2,
                         {pack::file("0042CEL0.DDF", sample_cel0()),
                          pack::file("0042LDEF.DDF", sample_ldef()),
                          {"zeros", "", zeros}}},
                        {pack::Kind::Zip,
                         {{"0042CEL0.DDF", "", zeros},
                          pack::file("0042LDEF.DDF", sample_ldef())}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ScratchDir dir;
    const std::string archive = dir.file("t.archive");
    pack::write(archive, c.kind, c.members);
    const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + archive +
                         ": more than 16 MiB of content after decompression, "
                         "the most this program reads from one archive\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t.archive"});
  }
}

// Many members with long names: only the names that may be modules are
// kept, and only so much of them, so the run stays within an address space
// of 64 MiB where the names alone would take 80 MB.
TEST(Archive, LongNamesOfManyMembersTakeBoundedMemory) {
  if (emulated())
    GTEST_SKIP() << "under qemu the address space is the emulator's, with "
                    "its own reservations and code cache: no limit there is "
                    "the program's";
  const std::string long_name(100000, 'n');
  struct Case {
    const char *label;
    const char *suffix; // after the long name: a member or a module in it
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"NoModules", "", 0, ""},
      {"ModulesInLongFolders", "/0042CATD.DDF", 1,
       ": more than 1 MiB of names of members that may be modules: no "
       "transfer has so many\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::vector<pack::Member> members = {
        pack::file("0042CEL0.DDF", sample_cel0()),
        pack::file("0042LDEF.DDF", sample_ldef())};
    for (int i = 0; i < 800; ++i)
      members.push_back({std::to_string(i) + long_name + c.suffix, "x", 0});
    const std::string archive = dir.file("t.tar.gz");
    pack::write(archive, pack::Kind::TarGz, members);
    RunLimits limits;
#ifndef VALDOREN_ASAN
    limits.address_space = rlim_t{64} << 20;
#endif
    const RunResult r =
        run_valdoren({archive, dir.file("o.tga")}, "", 30, limits);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.status ? "valdoren: " + archive + c.message : "");
  }
}

// Member names reach the terminal escaped, in a stop, a warning and a -v
// line alike.
TEST(Archive, MemberNamesAreShownEscaped) {
  const std::string esc = "\x1b[2J";
  const std::string cel0 = read_file(sample_cel0());
  struct Case {
    const char *label;
    std::vector<pack::Member> members;
    std::string shown; // on standard error, or on standard output (-v)
    bool transcript;
  };
  std::vector<pack::Member> bent_iref = georeferenced(esc + "/", "0042", cel0);
  bent_iref[1].bytes = bent_iref[1].bytes.substr(0, 100);
  std::vector<pack::Member> no_iref = georeferenced("", esc, cel0);
  no_iref.erase(no_iref.begin() + 1);
  const Case cases[] = {
      {"CellModuleCut",
       georeferenced(esc + "/", "0042", cel0.substr(0, cel0.size() / 2)),
       "(\\x1b[2J/0042CEL0.DDF): ", false},
      {"ReferenceModuleCut", bent_iref, "(\\x1b[2J/0042IREF.DDF)", false},
      {"TwoCellModules",
       {pack::file(esc + "/0042LDEF.DDF", sample_ldef()),
        pack::file(esc + "/0042CEL0.DDF", sample_cel0()),
        pack::file(esc + "/0042cel0.ddf", sample_cel0())},
       ": more than one CEL0 module inside: \\x1b[2J/0042CEL0.DDF, "
       "\\x1b[2J/0042cel0.ddf\n",
       false},
      {"NoIrefTold", no_iref, "no IREF module \\x1b[2JIREF.DDF", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string archive = dir.file("t.tar");
    pack::write(archive, pack::Kind::Tar, c.members);
    const RunResult r = run_valdoren({"-v", archive, dir.file("o.tga")}, "");
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE((c.transcript ? r.out : r.err).find(c.shown), std::string::npos)
        << r.err << r.out;
  }
}

} // namespace

namespace {

// The gzip of `bytes` by python3's zlib at `level`: at 0 its data is stored,
// so that a byte changed in it still inflates.
std::string gzipped_at(const std::string &bytes, int level) {
  const std::string python = find_program("python3");
  EXPECT_FALSE(python.empty());
  const RunResult r = run_program(
      python,
      {"-c", "import sys, zlib; z = zlib.compressobj(" + std::to_string(level) +
                 ", zlib.DEFLATED, 31); sys.stdout.buffer.write(z.compress("
                 "sys.stdin.buffer.read()) + z.flush())"},
      bytes, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A tar of the sample transfer, with a member of one byte first: its
// block's padding, at 513 to 1023, is read by nothing but the gzip check.
std::string sample_tar(const ScratchDir &dir) {
  pack::write(dir.file("t.tar"), pack::Kind::Tar,
              {{"README", "x"},
               pack::file("0042CEL0.DDF", sample_cel0()),
               pack::file("0042LDEF.DDF", sample_ldef())});
  return read_file(dir.file("t.tar"));
}

std::string bent_at(std::string bytes, std::size_t at) {
  bytes.at(at) = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

// A gzip member with its trailer's checksum bent.
std::string bent_checksum(const std::string &gz) {
  return bent_at(gz, gz.size() - 8);
}

// A .tar.gz that is not one sound gzip member as gzip writes it: zeros after
// it, its tar in two members, or stored. Each reads as libarchive reads it,
// to the unpacked image, from a file and through standard input.
TEST(Archive, GzipOfAnyFormLibarchiveReadsGivesTheImage) {
  ScratchDir dir;
  const std::string tar = sample_tar(dir);
  const std::string sound = gzipped_at(tar, 6);
  const std::pair<const char *, std::string> cases[] = {
      {"ZerosAfter", sound + std::string(100, '\0')},
      {"TwoMembers", gzipped_at(tar.substr(0, tar.size() / 2), 6) +
                         gzipped_at(tar.substr(tar.size() / 2), 1)},
      {"EmptyMemberAfter", sound + gzipped_at("", 6)},
      {"Stored", gzipped_at(tar, 0)}};
  const std::string image = sample_image();
  for (const auto &c : cases)
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.first) + (piped ? " piped" : " file"));
      const std::string archive = dir.write("t.tar.gz", c.second);
      const RunResult r = piped
                              ? run_valdoren({"-", dir.file("o.tga")}, c.second)
                              : run_valdoren({archive, dir.file("o.tga")}, "");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(dir.file("o.tga")), image);
      std::remove(dir.file("o.tga").c_str());
    }
}

// A gzip member whose trailer does not match its data is damaged, though it
// inflates: a bent checksum or length, or a byte changed in stored data.
// Refused with one line and no image: a file of one member, and a file
// with more after its member, through standard input, or large enough for
// a module to be read a second time.
TEST(Archive, GzipWhoseTrailerDoesNotMatchItsDataIsDamaged) {
  ScratchDir dir;
  const std::string tar = sample_tar(dir);
  const std::string stored = gzipped_at(tar, 0);
  // Ten bytes of header, five of the stored block's, then the tar.
  ASSERT_EQ(stored.substr(15, 1024), tar.substr(0, 1024));
  const std::string deflated = gzipped_at(tar, 9);
  const std::string big_tar = [&] {
    pack::write(dir.file("big.tar"), pack::Kind::Tar,
                {{"big0CEL0.DDF", big().cel0}, {"big0LDEF.DDF", big().ldef}});
    return read_file(dir.file("big.tar"));
  }();
  const std::string big = gzipped_at(big_tar, 1);
  const std::string checksum =
      "damaged archive: the gzip checksum does not match its data\n";
  const std::string length =
      "damaged archive: the gzip length does not match its data\n";
  struct Case {
    const char *label;
    std::string bytes;
    const std::string &message;
  };
  const Case cases[] = {
      {"BentChecksum", bent_checksum(deflated), checksum},
      {"BentLength", bent_at(deflated, deflated.size() - 1), length},
      {"StoredByteChanged", bent_at(stored, 15 + 700), checksum},
      {"StoredByteChangedZerosAfter",
       bent_at(stored, 15 + 700) + std::string(64, '\0'), checksum},
      {"FirstOfTwoMembersBent",
       bent_checksum(gzipped_at(tar.substr(0, 2048), 6)) +
           gzipped_at(tar.substr(2048), 6),
       checksum},
      {"MemberAfterTheTarBent",
       deflated + bent_checksum(gzipped_at(std::string(512, '\0'), 6)),
       checksum},
      {"LargeModuleZerosAfter", bent_checksum(big) + std::string(16, '\0'),
       checksum}};
  for (const Case &c : cases)
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (piped ? " piped" : " file"));
      const std::string archive = dir.write("t.tar.gz", c.bytes);
      const RunResult r =
          piped ? run_valdoren({"-", dir.file("o.tga")}, c.bytes, 30)
                : run_valdoren({archive, dir.file("o.tga")}, "", 30);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "valdoren: " + (piped ? "standard input" : archive) +
                           ": " + c.message);
      EXPECT_FALSE(file_exists(dir.file("o.tga")));
      EXPECT_EQ(names_in(dir.path()),
                std::set<std::string>({"big.tar", "t.tar", "t.tar.gz"}));
    }
}

// Deflate data written bit by bit, to bend what a deflate compressor never
// writes: literals in one dynamic block whose header declares `lengths`
// literal/length codes and `distances` distance codes (RFC 1951 allows at
// most 286 and 30), or in one fixed block where the runs of `run` (from its
// second byte on) are copies of 258 bytes, each by the symbol `copy`
// (285 is one; 286 and 287 are none).
class Deflate {
public:
  static std::string dynamic(const std::string &data, int lengths,
                             int distances) {
    Deflate d;
    d.bits(1, 1);
    d.bits(2, 2);
    d.bits(static_cast<std::uint32_t>(lengths - 257), 5);
    d.bits(static_cast<std::uint32_t>(distances - 1), 5);
    d.bits(15, 4);
    // The code lengths' code: 1, 5, 8 and 9, two bits each.
    const int order[] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                         11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (const int symbol : order)
      d.bits(symbol == 1 || symbol == 5 || symbol == 8 || symbol == 9 ? 2 : 0,
             3);
    const std::vector<int> length_code =
        canonical({0, 2, 0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A whole code of 8 and 9 bits over the literal/length symbols; one
    // distance code of one bit, or a whole one of 5 bits over 32.
    std::vector<int> literal(static_cast<std::size_t>(lengths));
    for (int i = 0; i < lengths; ++i)
      literal[static_cast<std::size_t>(i)] = i < 512 - lengths ? 8 : 9;
    std::vector<int> all = literal;
    for (int i = 0; i < distances; ++i)
      all.push_back(distances == 1 ? 1 : 5);
    for (const int l : all)
      d.code(length_code[static_cast<std::size_t>(l)], 2);
    const std::vector<int> codes = canonical(literal);
    for (const char c : data) {
      const auto symbol = static_cast<unsigned char>(c);
      d.code(codes[symbol], literal[symbol]);
    }
    d.code(codes[256], literal[256]);
    return d.done();
  }

  static std::string fixed(const std::string &data, const std::string &run,
                           int copy) {
    Deflate d;
    d.bits(1, 1);
    d.bits(1, 2);
    const std::size_t at = data.rfind(run);
    for (std::size_t i = 0; i < data.size();) {
      if (i > at && i + 258 <= at + run.size()) {
        d.fixed_symbol(copy);
        d.code(0, 5); // distance 1
        i += 258;
      } else {
        d.fixed_symbol(static_cast<unsigned char>(data[i++]));
      }
    }
    d.fixed_symbol(256);
    return d.done();
  }

private:
  void bits(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      byte_ |= ((value >> i) & 1u) << used_;
      if (++used_ == 8) {
        out_ += static_cast<char>(byte_);
        byte_ = used_ = 0;
      }
    }
  }
  // A Huffman code, its first bit first.
  void code(int value, int n) {
    for (int i = n - 1; i >= 0; --i)
      bits(static_cast<std::uint32_t>(value >> i) & 1u, 1);
  }
  void fixed_symbol(int s) {
    if (s < 144)
      code(0x30 + s, 8);
    else if (s < 256)
      code(0x190 + s - 144, 9);
    else if (s < 280)
      code(s - 256, 7);
    else
      code(0xc0 + s - 280, 8);
  }
  std::string done() {
    if (used_ > 0)
      out_ += static_cast<char>(byte_);
    return out_;
  }
  // RFC 1951's canonical codes for these lengths.
  static std::vector<int> canonical(const std::vector<int> &lengths) {
    int count[16] = {};
    for (const int l : lengths)
      ++count[l];
    count[0] = 0;
    int next[16] = {};
    for (int bits = 1, c = 0; bits < 16; ++bits) {
      c = (c + count[bits - 1]) << 1;
      next[bits] = c;
    }
    std::vector<int> codes(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
      if (lengths[i] != 0)
        codes[i] = next[lengths[i]]++;
    return codes;
  }

  std::string out_;
  unsigned byte_ = 0;
  int used_ = 0;
};

std::string le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

std::uint32_t crc_of(const std::string &bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(bytes.data()),
            static_cast<uInt>(bytes.size())));
}

std::string gzip_of(const std::string &data, const std::string &deflated) {
  return std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflated +
         le(crc_of(data), 4) + le(static_cast<std::uint32_t>(data.size()), 4);
}

// A zip of deflated members, each given with its deflate data.
struct Deflated {
  std::string name, data, deflated;
};

std::string zip_of(const std::vector<Deflated> &members) {
  std::string local, central;
  for (const Deflated &m : members) {
    const std::string sizes =
        le(crc_of(m.data), 4) +
        le(static_cast<std::uint32_t>(m.deflated.size()), 4) +
        le(static_cast<std::uint32_t>(m.data.size()), 4);
    const std::string common =
        le(20, 2) + le(0, 2) + le(8, 2) + le(0, 4) + sizes +
        le(static_cast<std::uint32_t>(m.name.size()), 2) + le(0, 2);
    central += "PK\x01\x02" + le(20, 2) + common + le(0, 6) + le(0, 4) +
               le(static_cast<std::uint32_t>(local.size()), 4) + m.name;
    local += "PK\x03\x04" + common + m.name + m.deflated;
  }
  const auto count = static_cast<std::uint32_t>(members.size());
  return local + central + "PK\x05\x06" + le(0, 4) + le(count, 2) +
         le(count, 2) + le(static_cast<std::uint32_t>(central.size()), 4) +
         le(static_cast<std::uint32_t>(local.size()), 4) + le(0, 2);
}

// Deflate data that breaks RFC 1951 is damage, as zlib and gzip -t take it:
// too many literal/length or distance codes declared, or a literal/length
// symbol that stands for nothing used. The same data within the rules
// converts, so each case bends one thing.
TEST(Archive, DeflateOutsideItsRulesIsDamage) {
  ScratchDir dir;
  const std::string tar = sample_tar(dir);
  const std::string cel0 = read_file(sample_cel0());
  const std::string ldef = read_file(sample_ldef());
  const std::string zeros(1024, '\0'); // the tar's end
  ASSERT_EQ(tar.substr(tar.size() - zeros.size()), zeros);
  const auto zip = [&](const std::string &deflated_cel0) {
    return zip_of({{"0042CEL0.DDF", cel0, deflated_cel0},
                   {"0042LDEF.DDF", ldef, Deflate::dynamic(ldef, 286, 1)}});
  };
  struct Case {
    const char *label;
    std::string archive;
    const char *message; // null: it converts
  };
  const char *const zip_failed =
      "damaged archive: member 0042CEL0.DDF: ZIP decompression failed (-3)";
  const char *const gzip_failed = "damaged archive: gzip decompression failed";
  const Case cases[] = {
      {"ZipWithinTheRules", zip(Deflate::dynamic(cel0, 286, 1)), nullptr},
      {"Zip288LengthCodes", zip(Deflate::dynamic(cel0, 288, 1)), zip_failed},
      {"Zip32DistanceCodes", zip(Deflate::dynamic(cel0, 286, 32)), zip_failed},
      {"TarGzWithinTheRules", gzip_of(tar, Deflate::dynamic(tar, 286, 1)),
       nullptr},
      {"TarGz287LengthCodes", gzip_of(tar, Deflate::dynamic(tar, 287, 1)),
       gzip_failed},
      {"TarGzCopiesBy285", gzip_of(tar, Deflate::fixed(tar, zeros, 285)),
       nullptr},
      {"TarGzCopiesBy286", gzip_of(tar, Deflate::fixed(tar, zeros, 286)),
       gzip_failed},
      {"TarGzCopiesBy287", gzip_of(tar, Deflate::fixed(tar, zeros, 287)),
       gzip_failed},
  };
  const std::string image = sample_image();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = dir.write("t.archive", c.archive);
    const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "", 20);
    if (!c.message) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(dir.file("o.tga")) == image);
      std::remove(dir.file("o.tga").c_str());
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + archive + ": " + c.message + "\n");
    EXPECT_FALSE(file_exists(dir.file("o.tga")));
  }
}

} // namespace
