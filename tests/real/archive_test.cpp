// The real transfer packed as USGS and others hand it out, read in place:
// the same transcript and image as from its unpacked modules.
#include "harness.h"
#include "pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

std::string transfer_folder() {
  const std::string ldef = real_ldef();
  return ldef.substr(0, ldef.rfind('/'));
}

// Every module of the transfer under `folder` (with its slash), in the
// folder's sorted order: the cell module before the LDEF one, as a sorted
// listing puts it. `reversed` puts the LDEF module first.
std::vector<pack::Member> real_members(const std::string &folder, bool lower,
                                       bool reversed) {
  std::vector<std::string> names;
  for (const std::string &n : names_in(transfer_folder()))
    names.push_back(n);
  if (reversed)
    std::reverse(names.begin(), names.end());
  std::vector<pack::Member> members;
  for (const std::string &n : names) {
    std::string packed = n;
    if (lower)
      for (char &c : packed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    members.push_back(pack::file(folder + packed, transfer_folder() + "/" + n));
  }
  return members;
}

struct Packing {
  const char *label;
  const char *file; // the archive's name: its kind is told by the content
  pack::Kind kind;
  const char *folder;
  bool lower;
  bool reversed;
};
void PrintTo(const Packing &c, std::ostream *os) { *os << c.label; }

class RealArchive : public ::testing::TestWithParam<Packing> {};

TEST_P(RealArchive, SameTranscriptAndImageAsTheUnpackedTransfer) {
  const Packing &p = GetParam();
  ScratchDir dir;
  const std::string archive = dir.file(p.file);
  pack::write(archive, p.kind, real_members(p.folder, p.lower, p.reversed));

  const RunResult plain =
      run_valdoren({"-v", transfer_folder(), dir.file("plain.tga")}, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const RunResult packed =
      run_valdoren({"-v", archive, dir.file("packed.tga")}, "");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  // The last line names the files written: the image and its sidecars.
  std::string expected = plain.out;
  for (std::size_t at;
       (at = expected.find(dir.file("plain."))) != std::string::npos;)
    expected.replace(at, dir.file("plain.").size(), dir.file("packed."));
  EXPECT_EQ(packed.out, expected);
  EXPECT_EQ(read_file(dir.file("packed.tga")),
            read_file(dir.file("plain.tga")));
  // The reference modules come from the archive too: the same sidecars.
  for (const char *sidecar : {".tgw", ".prj", ".tga.aux.xml"}) {
    SCOPED_TRACE(sidecar);
    const std::string placed =
        read_file(dir.file(std::string("packed") + sidecar));
    EXPECT_FALSE(placed.empty());
    EXPECT_EQ(placed, read_file(dir.file(std::string("plain") + sidecar)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packings, RealArchive,
    ::testing::Values(Packing{"TarGzAtTheTop", "1107834.DEM.SDTS.TAR.GZ",
                              pack::Kind::TarGz, "", false, false},
                      Packing{"TgzWithAFolderOfLowerCaseNames", "8821.tgz",
                              pack::Kind::TarGz, "8821/", true, false},
                      Packing{"PlainTarLdefFirst", "8821.tar", pack::Kind::Tar,
                              "", false, true},
                      Packing{"Zip", "8821.zip", pack::Kind::Zip, "", false,
                              false},
                      Packing{"ZipStored", "8821.zip", pack::Kind::ZipStored,
                              "", false, false},
                      Packing{"Bzip2NamedAnyhow", "download",
                              pack::Kind::TarBz2, "./", false, false},
                      Packing{"XzInAFolder", "8821.tar.xz", pack::Kind::TarXz,
                              "dem/", true, true}),
    [](const ::testing::TestParamInfo<Packing> &info) {
      return std::string(info.param.label);
    });

// Every module of the real transfer is kept in memory: one bent byte in the
// cell module or a reference module of a stored zip fails its checksum.
TEST(RealArchive, BentModuleOfAStoredZipIsDamage) {
  for (const char *bent : {"8821CEL0.DDF", "8821IREF.DDF"}) {
    SCOPED_TRACE(bent);
    ScratchDir dir;
    const std::string archive = dir.file("8821.zip");
    const std::vector<pack::Member> members = real_members("", false, false);
    pack::write(archive, pack::Kind::ZipStored, members);
    std::string bytes = read_file(archive);
    for (const pack::Member &m : members)
      if (m.name == bent) {
        const std::size_t at = bytes.find(m.bytes);
        ASSERT_NE(at, std::string::npos);
        bytes[at + m.bytes.size() - 20] ^= 0x01;
      }
    dir.write("8821.zip", bytes);
    const RunResult r = run_valdoren({archive, dir.file("o.tga")}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("valdoren: " + archive +
                              ": damaged archive: member " + bent +
                              ": ZIP bad CRC",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"8821.zip"});
  }
}

// An archive as GNU tar writes it from inside the folder: names from "./".
TEST(RealArchive, MadeByTarFromInsideTheFolder) {
  const std::string tar = find_program("tar");
  if (tar.empty())
    GTEST_SKIP() << "no tar";
  ScratchDir dir;
  const std::string archive = dir.file("8821.tar.gz");
  const RunResult made =
      run_program(tar, {"-C", transfer_folder(), "-czf", archive, "."}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult r = run_valdoren({archive, dir.file("packed.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run_valdoren({real_ldef(), real_cel0(), dir.file("plain.tga")}, "")
                .status,
            0);
  EXPECT_EQ(read_file(dir.file("packed.tga")),
            read_file(dir.file("plain.tga")));
}

} // namespace
