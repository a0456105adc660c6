// Transfers read from inside their archives: modules kept in memory and
// modules fed as they are read give what the unpacked files give; damaged,
// empty, crowded and hostile archives stop with one line naming them.
#include "harness.h"
#include "pack.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A cell module larger than the archive reader keeps in memory (4 MiB), so
// that it is fed on a pipe: 9000 rows of 499 columns are about 9 MB.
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

std::string whole(const std::string &c) { return c; }
std::string half(const std::string &c) { return c.substr(0, c.size() / 2); }
// A DDR length below five: the first record starts among its characters.
std::string short_ddr(const std::string &c) { return "00003" + c.substr(5); }
std::string zero_ddr(const std::string &c) { return "00000" + c.substr(5); }

class FromArchive : public ::testing::TestWithParam<Content> {};

// The same status, transcript, message (but for the module's name) and image
// from the archive as from the unpacked modules, whether the cell module is
// kept in memory or fed on a pipe.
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
    EXPECT_EQ(packed.out, plain.out);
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
                      Content{"Fed", true, whole},
                      Content{"FedAndCut", true, half},
                      Content{"FedShortDdr", true, short_ddr},
                      Content{"FedZeroDdr", true, zero_ddr}),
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
            "damaged archive: Truncated tar archive"},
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
// needs, in bounded memory (no more address space than 256 MiB, no memory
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
// byte 0 for a negative one). Whether the module is a file or fed on a
// pipe, it reads as a module with a DDR of five bytes followed by those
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

// A fed cell module damaged inside the archive: whatever the converter made
// of the bytes that came, the fault told is the archive's.
TEST(Archive, DamageFoundWhileFeedingIsTheArchives) {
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
