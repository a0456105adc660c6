// Names that differ only in letter case: one file where the file system
// ignores case (FAT here, mounted through FUSE), two files where it tells
// them apart (the scratch folder's own). Either way no output is written
// over another of the same run.
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A FAT file system in a file of the scratch folder, mounted at "fat" for
// the test's life. Skips the test where FUSE cannot mount it here.
class FatFolder {
public:
  FatFolder() {
    if (!outside_tool("mkfs.vfat") || !outside_tool("fusefat") ||
        !outside_tool("fusermount"))
      return;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      [] { GTEST_SKIP() << "no /dev/fuse here to mount FAT on"; }();
      return;
    }
    const std::string image = dir_.file("fat.img");
    const RunResult made =
        run_program(find_program("mkfs.vfat"), {"-C", image, "32768"}, "");
    if (made.status != 0 || ::mkdir(path_.c_str(), 0777) != 0) {
      ADD_FAILURE() << "mkfs.vfat: " << made.err;
      return;
    }
    const RunResult mounted =
        run_program(find_program("fusefat"), {"-o", "rw+", image, path_}, "");
    if (mounted.status != 0) {
      [&] { GTEST_SKIP() << "fusefat cannot mount here: " << mounted.err; }();
      return;
    }
    mounted_ = true;
  }
  ~FatFolder() {
    if (mounted_)
      run_program(find_program("fusermount"), {"-u", path_}, "");
  }
  FatFolder(const FatFolder &) = delete;
  FatFolder &operator=(const FatFolder &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  ScratchDir dir_;
  std::string path_ = dir_.file("fat");
  bool mounted_ = false;
};

void make_folder(const std::string &path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}

// The image of `transfer` as written to a name of no concern.
std::string image_of(const std::string &transfer, const ScratchDir &dir) {
  const RunResult r = run_valdoren({transfer, dir.file("plain.tga")}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir.file("plain.tga"));
}

} // namespace

// DEM.PRJ's .prj file is DEM.prj: on FAT the image would be renamed over
// it, so the run is refused before anything is written there. With
// --no-georef the image is written alone.
TEST(LetterCase, ImageNamedAsItsOwnSidecarInAnotherCaseIsRefused) {
  ScratchDir dir;
  const std::string transfer = write_placed_transfer(dir, "t");
  FatFolder fat;
  if (!fat.mounted())
    return;
  make_folder(fat.file("o"));
  for (const std::string &name :
       {std::string("DEM.PRJ"), std::string("dem.Prj")}) {
    SCOPED_TRACE(name);
    const std::string image = fat.file("o/" + name);
    const RunResult r = run_valdoren({transfer, image}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("valdoren: " + image + ": "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(name.substr(0, 4) + "prj in a folder that ignores "
                                             "letter case"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(names_in(fat.file("o")).empty()) << r.err;
  }
  const RunResult alone =
      run_valdoren({"--no-georef", transfer, fat.file("o/DEM.PRJ")}, "");
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(names_in(fat.file("o")), std::set<std::string>{"DEM.PRJ"});
  EXPECT_TRUE(read_file(fat.file("o/DEM.PRJ")) == image_of(transfer, dir));
}

// Where case counts, DEM.PRJ and DEM.prj are two files and both are written.
TEST(LetterCase, ImageAndSidecarInAnotherCaseAreTwoFilesWhereCaseCounts) {
  ScratchDir dir;
  const std::string transfer = write_placed_transfer(dir, "t");
  make_folder(dir.file("o"));
  const RunResult r = run_valdoren({transfer, dir.file("o/DEM.PRJ")}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.file("o")),
            (std::set<std::string>{"DEM.PRJ", "DEM.PRW", "DEM.PRJ.aux.xml",
                                   "DEM.prj"}));
  EXPECT_TRUE(read_file(dir.file("o/DEM.PRJ")) == image_of(transfer, dir));
}

// in/Tile and in/tile give Tile.tga and tile.tga: one file on FAT, so the
// catalogue is refused, naming both transfers, before its folder is made
// (also when only a folder above it stands yet); two files where case
// counts, and both images are written.
TEST(LetterCase, CatalogueOfTransfersNamedAlikeButForCase) {
  ScratchDir dir;
  make_folder(dir.file("in"));
  const std::string upper = write_placed_transfer(dir, "in/Tile");
  const std::string lower = write_placed_transfer(dir, "in/tile");

  const RunResult apart =
      run_valdoren({"--outdir", dir.file("out"), upper, lower}, "");
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(names_in(dir.file("out")),
            (std::set<std::string>{"Tile.tga", "Tile.tgw", "Tile.tga.aux.xml",
                                   "Tile.prj", "tile.tga", "tile.tgw",
                                   "tile.tga.aux.xml", "tile.prj"}));

  FatFolder fat;
  if (!fat.mounted())
    return;
  for (const std::string &outdir : {fat.file("out"), fat.file("new/out")}) {
    SCOPED_TRACE(outdir);
    const RunResult r = run_valdoren({"--outdir", outdir, upper, lower}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("valdoren: " + outdir + "/tile.tga: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("is also " + outdir +
                         "/Tile.tga in a folder that ignores letter case"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(upper + " and " + lower), std::string::npos) << r.err;
    EXPECT_TRUE(names_in(fat.path()).empty()) << r.err;
  }
}
