// The sidecars through the built program: written beside the image when
// the transfer's reference modules place it, read back by GDAL; the image
// alone when a module is missing, damaged or names what is not handled;
// none left by a failed run, which keeps older ones.
#include "harness.h"
#include "reference_modules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace reference_modules;

namespace {

const char *const sidecars[] = {"o.tgw", "o.tga.aux.xml", "o.prj"};

// A transfer of the sample's LDEF and CEL0 modules and reference modules of
// the test's making, under prefix 0042; the image goes to o.tga beside it.
struct Transfer {
  ScratchDir dir;
  std::string ldef = dir.link("0042LDEF.DDF", sample_ldef());
  std::string cel0 = dir.link("0042CEL0.DDF", sample_cel0());
  std::string out = dir.file("o.tga");

  Transfer() {
    Iref i;
    i.xorg = "500000";
    i.yorg = "4000000";
    i.xhrs = "10";
    i.yhrs = "10";
    dir.write("0042iref.ddf", iref_module(i));
    dir.write("0042Rsdf.DDF", rsdf_binary_module(1005, 2995));
    dir.write("0042XREF.ddf", xref_module("UTM", "NAX", "17"));
  }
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

struct Damage {
  const char *name;
  const char *module;
  std::string bytes;
  const char *reason;
};

class DamagedModule : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedModule, OneWarningAndTheImageAlone) {
  const Damage &d = GetParam();
  Transfer t;
  const std::string path = t.dir.write(d.module, d.bytes);
  const RunResult r = t.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "valdoren: warning: " + path + ": " + d.reason +
                       "; the image is written without georeferencing\n");
  EXPECT_TRUE(file_exists(t.out));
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
               "horizontal datum \"OHD\" is not handled (NAS, NAX, WGA or WGE "
               "are)"},
        Damage{"IrefText", "0042iref.ddf", "not a module at all",
               "data descriptive record: the file ends inside the leader"},
        Damage{"RsdfEmpty", "0042Rsdf.DDF", "",
               "data descriptive record: the module is empty"}),
    [](const ::testing::TestParamInfo<Damage> &info) {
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
