// The sidecars through the built program: written beside the image when
// the transfer's reference modules place it, read back by GDAL; the image
// alone when a module is missing, damaged or names what is not handled;
// none left by a failed run, which keeps older ones.
#include "harness.h"
#include "pack.h"
#include "placed_transfer.h"
#include "reference_modules.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace reference_modules;

namespace {

const char *const sidecars[] = {"o.tgw", "o.tga.aux.xml", "o.prj"};

// A transfer of the sample's LDEF and CEL0 modules and reference modules of
// the test's making, under prefix 0042; the image goes to o.tga beside it.
Placement ten_metres_mixed_case() {
  Placement how;
  how.spacing = "10";
  how.mixed_case = true;
  return how;
}

struct Transfer {
  ScratchDir dir;
  std::string ldef = dir.file("0042LDEF.DDF");
  std::string cel0 = dir.file("0042CEL0.DDF");
  std::string out = dir.file("o.tga");

  Transfer() { write_placed_transfer(dir, "", ten_metres_mixed_case()); }
  RunResult run(std::vector<std::string> options = {}) const {
    options.push_back(dir.path());
    options.push_back(out);
    return run_valdoren(options, "");
  }
  bool any_sidecar() const {
    for (const char *s : sidecars)
      if (file_exists(dir.file(s)))
        return true;
    return false;
  }
  void write_old_sidecars() const {
    for (const char *s : sidecars)
      dir.write(s, "old");
  }
  // Puts `bytes` in a module's place; the LDEF and CEL0 modules are links
  // to the sample, which must not be written through.
  std::string put(const std::string &module, const std::string &bytes) const {
    std::remove(dir.file(module).c_str());
    return dir.write(module, bytes);
  }
};

TEST(Sidecars, PlaceTheImageOnAnotherDatumAndZone) {
  Transfer t;
  const RunResult r = t.run({"-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Cell centre (1005, 2995) + origin; the corner half a 10 m cell off.
  EXPECT_NE(
      r.out.find("top-left corner:  501000 4003000\n"
                 "cell size:  10 x 10\n"
                 "coordinate system:  NAD83 / UTM zone 17N (EPSG 26917)\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(t.dir.file("o.tgw")), "10\n0\n0\n-10\n501005\n4002995\n");
  EXPECT_EQ(read_file(t.dir.file("o.prj"))
                .rfind("PROJCS[\"NAD83 / UTM zone "
                       "17N\"",
                       0),
            0u);
  EXPECT_EQ(names_in(t.dir.path()).size(), 9u) << "a temporary left behind";

  if (!outside_tool("gdalinfo"))
    return;
  const RunResult info =
      run_program(find_program("gdalinfo"), {"-json", "-proj4", t.out}, "", 30);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(text_between(info.out, "\"geoTransform\":[", "]"),
            "501000.0,10.0,0.0,4003000.0,0.0,-10.0");
  EXPECT_EQ(text_between(info.out, "\"proj4\":\"", "\""),
            "+proj=utm+zone=17+datum=NAD83+units=m+no_defs");
  EXPECT_NE(info.out.find("ID[\\\"EPSG\\\",26917]]"), std::string::npos)
      << info.out;
}

struct Missing {
  const char *name;
  const char *removed;
  const char *line;
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const Missing &c, std::ostream *os) { *os << c.name; }

class WithoutAModule : public ::testing::TestWithParam<Missing> {};

TEST_P(WithoutAModule, TheImageAloneAndOlderSidecarsGone) {
  Transfer t;
  t.write_old_sidecars();
  ASSERT_EQ(std::remove(t.dir.file(GetParam().removed).c_str()), 0);
  const RunResult r = t.run({"--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(std::string("\nno georeferencing:  ") + GetParam().line +
                       "\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(file_exists(t.out));
  // Older sidecars would place the new image wrongly.
  EXPECT_FALSE(t.any_sidecar());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutAModule,
    ::testing::Values(
        Missing{"Iref", "0042iref.ddf",
                "no IREF module 0042IREF.DDF beside the LDEF module (in any "
                "letter case)"},
        Missing{"Rsdf", "0042Rsdf.DDF",
                "no RSDF module 0042RSDF.DDF beside the LDEF module (in any "
                "letter case)"},
        Missing{"Xref", "0042XREF.ddf",
                "no XREF module 0042XREF.DDF beside the LDEF module (in any "
                "letter case)"}),
    [](const ::testing::TestParamInfo<Missing> &info) {
      return std::string(info.param.name);
    });

#ifndef _WIN32
// A reference module that is not there (a link to nothing) or is no file
// is the transfer's fault: one warning, and the image alone.
TEST(Sidecars, AReferenceModuleThatIsNoFile) {
  const struct {
    const char *what;
    const char *reason;
  } cases[] = {{"link", "No such file or directory"},
               {"folder", "is a directory"},
               {"fifo", "not a regular file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Transfer t;
    t.write_old_sidecars();
    const std::string module = t.dir.file("0042Rsdf.DDF");
    ASSERT_EQ(std::remove(module.c_str()), 0);
    const std::string what = c.what;
    if (what == "link")
      ASSERT_EQ(::symlink("nowhere", module.c_str()), 0);
    else if (what == "folder")
      ASSERT_EQ(::mkdir(module.c_str(), 0700), 0);
    else
      ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0);
    const RunResult r = t.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "valdoren: warning: " + module +
                         ": cannot open: " + c.reason +
                         "; the image is written without georeferencing\n");
    EXPECT_TRUE(file_exists(t.out));
    EXPECT_FALSE(t.any_sidecar());
  }
}
#endif

TEST(Sidecars, NoneWithNoGeoref) {
  Transfer t;
  t.write_old_sidecars();
  const RunResult r = t.run({"--no-georef", "-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("georeferencing"), std::string::npos);
  EXPECT_EQ(r.out.find("corner"), std::string::npos);
  EXPECT_TRUE(file_exists(t.out));
  EXPECT_FALSE(t.any_sidecar());
}

// The fixture's internal reference with another X scale.
Iref scaled(const char *sfax) {
  Iref i;
  i.sfax = sfax;
  i.xorg = "500000";
  i.yorg = "4000000";
  i.xhrs = "10";
  i.yhrs = "10";
  return i;
}

struct Damage {
  const char *name;
  const char *module;
  std::string bytes;
  const char *reason;
  // The module the warning names, when not the damaged one: a position is
  // told against the address it was computed from.
  const char *named = nullptr;
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const Damage &c, std::ostream *os) { *os << c.name; }

class DamagedModule : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedModule, OneWarningAndTheImageAlone) {
  const Damage &d = GetParam();
  Transfer t;
  t.write_old_sidecars();
  t.put(d.module, d.bytes);
  const std::string path = t.dir.file(d.named ? d.named : d.module);
  const RunResult r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "valdoren: warning: " + path + ": " + d.reason +
                       "; the image is written without georeferencing\n");
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape";
  EXPECT_TRUE(file_exists(t.out));
  // Older sidecars would place the new image wrongly.
  EXPECT_FALSE(t.any_sidecar());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedModule,
    ::testing::Values(
        Damage{"XrefCut", "0042XREF.ddf",
               xref_module("UTM", "NAS", "12").substr(0, 150),
               "data descriptive record: the file ends after 150 of the "
               "record's 177 bytes"},
        Damage{"Geographic", "0042XREF.ddf", xref_module("GEO", "NAS", ""),
               "reference system \"GEO\" is not handled (only UTM is)"},
        Damage{"UnknownDatum", "0042XREF.ddf", xref_module("UTM", "OHD", "4"),
               "horizontal datum \"OHD\" is not handled (NAS, NAX, WGC or WGE "
               "are)"},
        // WGS 60 in the raster profile; GDAL would place it on WGS 84.
        Damage{"DatumInDoubt", "0042XREF.ddf", xref_module("UTM", "WGA", "17"),
               "horizontal datum \"WGA\" is not handled (NAS, NAX, WGC or WGE "
               "are)"},
        // A field's escape sequence reaches the terminal escaped.
        Damage{"DatumWithEscape", "0042XREF.ddf",
               xref_module("UTM", "\x1b[2J", "17"),
               "horizontal datum \"\\x1b[2J\" is not handled (NAS, NAX, WGC "
               "or WGE are)"},
        Damage{"CellPointBottomLeft", "0042LDEF.DDF",
               ldef_module("141", "103", "BL"),
               "the cells' reference point (INTR) \"BL\" is neither CE (the "
               "centre) nor TL (the top-left corner)"},
        // Addresses that are numbers but no place: no sidecar is written
        // with them.
        Damage{"EastingHuge", "0042Rsdf.DDF", rsdf_module("1e300", "2995"),
               "the top-left corner (1e+300, 4003000) lies off UTM zone 17's "
               "grid (easting 0 to 1000000, northing 0 to 10000000)"},
        Damage{"NorthingNegative", "0042Rsdf.DDF",
               rsdf_module("1005", "-4000010"),
               "the top-left corner (501000, -5) lies off UTM zone 17's grid "
               "(easting 0 to 1000000, northing 0 to 10000000)"},
        Damage{"ScaleHuge", "0042iref.ddf", iref_module(scaled("1e300")),
               "the top-left corner (1.005e+303, 4003000) lies off UTM zone "
               "17's grid (easting 0 to 1000000, northing 0 to 10000000)",
               "0042Rsdf.DDF"},
        Damage{"ScaleOverflowing", "0042iref.ddf", iref_module(scaled("1e308")),
               "the top-left cell's address lies at no finite position",
               "0042Rsdf.DDF"},
        Damage{"AddressNotANumber", "0042Rsdf.DDF", rsdf_module("nan", "2995"),
               "SADR field's X \"nan\" is not a finite number"},
        Damage{"AddressInfinite", "0042Rsdf.DDF", rsdf_module("1005", "-inf"),
               "SADR field's Y \"-inf\" is not a finite number"},
        Damage{"IrefText", "0042iref.ddf", "not a module at all",
               "data descriptive record: the file ends inside the leader"},
        Damage{"RsdfEmpty", "0042Rsdf.DDF", "",
               "data descriptive record: the module is empty"}),
    [](const ::testing::TestParamInfo<Damage> &info) {
      return std::string(info.param.name);
    });

struct CellPointCase {
  const char *name;
  const char *intr;
  const char *corner; // as -v tells it
  const char *world;  // the world file
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const CellPointCase &c, std::ostream *os) { *os << c.name; }

class CellPoint : public ::testing::TestWithParam<CellPointCase> {};

// The address is the cell's centre (CE) or its top-left corner (TL), in
// either letter case as GDAL reads it; the world file gives the centre.
TEST_P(CellPoint, PlacesTheCornerAsGdalDoes) {
  const CellPointCase &c = GetParam();
  Transfer t;
  t.put("0042LDEF.DDF", ldef_module("141", "103", c.intr));
  const RunResult r = t.run({"-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(std::string("\ntop-left corner:  ") + c.corner + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(t.dir.file("o.tgw")), c.world);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellPoint,
    ::testing::Values(CellPointCase{"Centre", "CE", "501000 4003000",
                                    "10\n0\n0\n-10\n501005\n4002995\n"},
                      CellPointCase{"Corner", "TL", "501005 4002995",
                                    "10\n0\n0\n-10\n501010\n4002990\n"},
                      CellPointCase{"CornerLowerCase", "tl", "501005 4002995",
                                    "10\n0\n0\n-10\n501010\n4002990\n"}),
    [](const ::testing::TestParamInfo<CellPointCase> &info) {
      return std::string(info.param.name);
    });

TEST(Sidecars, AFailedConversionLeavesNoneAndKeepsOlderOnes) {
  Transfer t;
  t.write_old_sidecars();
  t.dir.write("o.tga", "old image");
  const std::string cel0 = read_file(sample_cel0());
  ASSERT_EQ(std::remove(t.cel0.c_str()), 0);
  t.dir.write("0042CEL0.DDF", cel0.substr(0, cel0.size() / 2));
  const auto before = names_in(t.dir.path());
  const RunResult r = t.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("CEL0 module ends in data record"), std::string::npos)
      << r.err;
  EXPECT_EQ(names_in(t.dir.path()), before);
  EXPECT_EQ(read_file(t.out), "old image");
  for (const char *s : sidecars)
    EXPECT_EQ(read_file(t.dir.file(s)), "old") << s;
}

TEST(Sidecars, TheDialogueWritesTheImageAlone) {
  Transfer t;
  const auto before = names_in(t.dir.path());
  const RunResult r =
      run_valdoren({}, dialogue::answers(t.ldef, t.cel0, t.out));
  ASSERT_EQ(r.status, 0) << r.err;
  auto after = before;
  after.insert("o.tga");
  EXPECT_EQ(names_in(t.dir.path()), after);
}

} // namespace

namespace {

ino_t inode(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(Sidecars, AnUnchangedOneStaysAndAChangedOneIsReplaced) {
  Transfer t;
  ASSERT_EQ(t.run().status, 0);
  const std::string world = read_file(t.dir.file("o.tgw"));
  const ino_t kept = inode(t.dir.file("o.prj"));
  t.dir.write("o.tgw", "stale");
  const RunResult r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(inode(t.dir.file("o.prj")), kept);
  EXPECT_EQ(read_file(t.dir.file("o.tgw")), world);
  EXPECT_EQ(names_in(t.dir.path()).size(), 9u) << "a temporary left behind";
}

// A sidecar's name that is a symbolic link is replaced itself: what the link
// leads to (one of the transfer's own modules, or any other file) is never
// written through it.
TEST(Sidecars, ALinkInASidecarsPlaceIsReplacedNotFollowed) {
  Transfer t;
  ScratchDir elsewhere;
  const std::string precious = elsewhere.write("precious", "keep me\n");
  const std::string iref = read_file(t.dir.file("0042iref.ddf"));
  const std::string rsdf = read_file(t.dir.file("0042Rsdf.DDF"));
  t.dir.link("o.tgw", t.dir.file("0042iref.ddf"));
  t.dir.link("o.prj", t.dir.file("0042Rsdf.DDF"));
  t.dir.link("o.tga.aux.xml", precious);
  const RunResult r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(t.dir.file("0042iref.ddf")), iref);
  EXPECT_EQ(read_file(t.dir.file("0042Rsdf.DDF")), rsdf);
  EXPECT_EQ(read_file(precious), "keep me\n");
  for (const char *s : sidecars) {
    struct stat info;
    ASSERT_EQ(lstat(t.dir.file(s).c_str(), &info), 0) << s;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << s << " is still a link";
  }
  EXPECT_NE(read_file(t.dir.file("o.tgw")).find("10\n0\n0\n-10\n"),
            std::string::npos);
}

// An input that stands where a sidecar goes (a hard link to a module, or
// the output named so that a sidecar's name is a module's) stops the run
// before anything is written: replacing it, or removing it as an old
// sidecar, would destroy it.
TEST(Sidecars, AnInputInASidecarsPlaceStopsTheRun) {
  Transfer t;
  const std::string xref = read_file(t.dir.file("0042XREF.ddf"));
  ASSERT_EQ(link(t.dir.file("0042XREF.ddf").c_str(),
                 t.dir.file("o.tga.aux.xml").c_str()),
            0);
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"--no-georef"}}) {
    SCOPED_TRACE(options.empty() ? "sidecars" : "--no-georef");
    const auto before = names_in(t.dir.path());
    const RunResult r = t.run(options);
    if (options.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("o.tga.aux.xml: is the transfer's module "),
                std::string::npos)
          << r.err;
      EXPECT_EQ(names_in(t.dir.path()), before);
    } else {
      // The image alone names no sidecar, so nothing stands in its way.
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_file(t.dir.file("0042XREF.ddf")), xref);
  }
}

// What the system refuses while the reference modules are found and read is
// no damaged transfer: the run fails with the system's reason, and neither
// the image nor any sidecar is written or removed.
namespace {

// The image and sidecars an earlier run left, which anybody may replace.
void write_old_files(const Transfer &t) {
  t.write_old_sidecars();
  t.dir.write("o.tga", "old image");
  for (const char *name : {"o.tga", "o.tgw", "o.tga.aux.xml", "o.prj"})
    chmod(t.dir.file(name).c_str(), 0666);
}

void expect_old_files(const Transfer &t) {
  EXPECT_EQ(read_file(t.out), "old image");
  for (const char *s : sidecars)
    EXPECT_EQ(read_file(t.dir.file(s)), "old") << s;
}

} // namespace

TEST(SystemRefusal, AModuleThatMayNotBeReadFailsTheRun) {
  if (!can_run_as_nobody())
    return;
  for (const char *module : {"0042iref.ddf", "0042Rsdf.DDF", "0042XREF.ddf"}) {
    SCOPED_TRACE(module);
    Transfer t;
    ASSERT_EQ(chmod(t.dir.path().c_str(), 0777), 0);
    write_old_files(t);
    ASSERT_EQ(chmod(t.dir.file(module).c_str(), 0), 0);
    const auto before = names_in(t.dir.path());
    const RunResult r = run_as_nobody({t.dir.path(), t.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + t.dir.file(module) +
                         ": cannot open: Permission denied\n");
    EXPECT_EQ(names_in(t.dir.path()), before);
    expect_old_files(t);
  }
}

TEST(SystemRefusal, AFolderThatMayNotBeListedFailsTheRun) {
  if (!can_run_as_nobody())
    return;
  Transfer t;
  ASSERT_EQ(chmod(t.dir.path().c_str(), 0777), 0);
  write_old_files(t);
  // The modules may be opened by name, but their folder not listed.
  const std::string folder = t.dir.file("sub");
  ASSERT_EQ(mkdir(folder.c_str(), 0711), 0);
  for (const char *module : {"0042LDEF.DDF", "0042CEL0.DDF", "0042iref.ddf",
                             "0042Rsdf.DDF", "0042XREF.ddf"})
    ASSERT_EQ(
        rename(t.dir.file(module).c_str(), (folder + "/" + module).c_str()), 0);
  const auto before = names_in(t.dir.path());
  const RunResult r = run_as_nobody(
      {folder + "/0042LDEF.DDF", folder + "/0042CEL0.DDF", t.out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "valdoren: " + folder +
                       "/0042LDEF.DDF: cannot read the folder: Permission "
                       "denied\n");
  EXPECT_EQ(names_in(t.dir.path()), before);
  expect_old_files(t);
}

namespace {

// The program with at most `most` descriptors, as `ulimit -n` gives.
RunResult run_with_descriptors(int most, const std::vector<std::string> &args) {
  std::vector<std::string> all = {
      "-c", "ulimit -n " + std::to_string(most) + " && exec \"$0\" \"$@\"",
      VALDOREN_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/bin/sh", all, "");
}

bool names_a_reference_module(const std::string &line) {
  std::string lower;
  for (char c : line)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char *kind : {"iref.ddf", "rsdf.ddf", "xref.ddf"})
    if (lower.find(kind) != std::string::npos)
      return true;
  return false;
}

} // namespace

// Short of descriptors, a run either writes the image with all its sidecars
// or fails and leaves the older ones: never the image alone with a warning,
// and never a word of a missing module.
TEST(SystemRefusal, OutOfDescriptorsTheImageNeverGoesAlone) {
  if (emulated())
    GTEST_SKIP() << "under qemu the emulator holds descriptors of its own and "
                    "fails to start below its need: no limit there is the "
                    "program's";
#ifdef VALDOREN_ASAN
  GTEST_SKIP()
      << "the sanitizers' runtime fails without descriptors of its own";
#endif
  Transfer t;
  const std::string archive = t.dir.file("t.tgz");
  pack::write(archive, pack::Kind::TarGz,
              {pack::file("0042LDEF.DDF", t.ldef),
               pack::file("0042CEL0.DDF", t.cel0),
               pack::file("0042IREF.DDF", t.dir.file("0042iref.ddf")),
               pack::file("0042RSDF.DDF", t.dir.file("0042Rsdf.DDF")),
               pack::file("0042XREF.DDF", t.dir.file("0042XREF.ddf"))});
  ASSERT_EQ(t.run().status, 0);
  const std::string image = read_file(t.out);
  std::vector<std::string> texts;
  for (const char *s : sidecars)
    texts.push_back(read_file(t.dir.file(s)));

  for (const std::string &input : {t.dir.path(), archive}) {
    int converted = 0;
    for (int most = 4; most <= 32; ++most) {
      SCOPED_TRACE(input + " with " + std::to_string(most) + " descriptors");
      write_old_files(t);
      const auto before = names_in(t.dir.path());
      const RunResult r = run_with_descriptors(most, {input, t.out});
#ifdef VALDOREN_DYNAMIC_PROGRAM
      // Too few for the dynamic loader: the program never started.
      if (r.status == 127 &&
          r.err.find("error while loading shared libraries") !=
              std::string::npos)
        continue;
#endif
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
      if (r.status == 0) {
        ++converted;
        EXPECT_EQ(read_file(t.out), image);
        for (std::size_t k = 0; k < texts.size(); ++k)
          EXPECT_EQ(read_file(t.dir.file(sidecars[k])), texts[k])
              << sidecars[k];
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      if (names_a_reference_module(r.err)) {
        EXPECT_NE(r.err.find(": Too many open files\n"), std::string::npos)
            << r.err;
      }
      EXPECT_EQ(names_in(t.dir.path()), before);
      expect_old_files(t);
    }
    EXPECT_GT(converted, 0) << "no limit was high enough";
  }
}

// The same in a catalogue, whose conversions share the descriptors: no
// warning, and a run that ends well wrote every image with its sidecars.
TEST(SystemRefusal, OutOfDescriptorsACatalogueWritesNoImageAlone) {
#ifdef VALDOREN_ASAN
  GTEST_SKIP()
      << "the sanitizers' runtime fails without descriptors of its own";
#endif
  ScratchDir transfers;
  std::vector<std::string> names;
  for (int k = 0; k < 6; ++k) {
    const std::string name = "t" + std::to_string(k);
    const std::string folder = transfers.file(name);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    transfers.link(name + "/0042LDEF.DDF", sample_ldef());
    transfers.link(name + "/0042CEL0.DDF", sample_cel0());
    transfers.write(name + "/0042IREF.DDF", iref_module(scaled("1")));
    transfers.write(name + "/0042RSDF.DDF", rsdf_binary_module(1005, 2995));
    transfers.write(name + "/0042XREF.DDF", xref_module("UTM", "NAX", "17"));
    names.push_back(folder);
  }
  int converted = 0;
  // The default -j fits the limit (a -j it cannot hold is refused), so the
  // sweep goes past what one conversion at a time needs.
  for (int most = 6; most <= 64; most += 2) {
    SCOPED_TRACE(std::to_string(most) + " descriptors");
    ScratchDir out;
    std::vector<std::string> args = {"--outdir", out.path()};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult r = run_with_descriptors(most, args);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    if (r.status != 0)
      continue;
    ++converted;
    for (int k = 0; k < 6; ++k)
      for (const char *ext : {".tga", ".tgw", ".tga.aux.xml", ".prj"})
        EXPECT_TRUE(file_exists(out.file("t" + std::to_string(k) + ext)))
            << "t" << k << ext;
  }
  EXPECT_GT(converted, 0) << "no limit was high enough";
}
