/*
 * Checks how a path is split into folder and name and joined again, and how an open folder tells
 * whether it ignores case. The splitting tests pass tables of cases to one helper, which compares
 * both parts and then tries a join; the tables differ by system, since backslashes and drives
 * count on Windows alone. The last test makes a real folder and takes the file system's own
 * behaviour as the expected answer.
 */
#include "io/paths.h"

#include "io/platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Split {
  const char *path, *folder, *name;
};

void expect_splits(const Split *cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Split &c = cases[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_of(c.path), c.folder);
    EXPECT_EQ(name_of(c.path), c.name);
    // The parts joined again lead to the same file.
    if (*c.name) {
      // The folder is compared, not the whole path, because join may put "/" where the path had a
      // backslash. Rows without a name, such as "a/", have nothing to join.
      EXPECT_EQ(folder_of(join(c.folder, c.name)), c.folder);
    }
  }
}

} // namespace

TEST(Paths, SplitAtTheLastSlashAndKeepTheRoot) {
  const Split cases[] = {
      {"8821LDEF.DDF", "", "8821LDEF.DDF"},
      {"a/8821LDEF.DDF", "a", "8821LDEF.DDF"},
      {"a/b/c", "a/b", "c"},
      {"/8821LDEF.DDF", "/", "8821LDEF.DDF"},
      {"/", "/", ""},
      {"a/", "a", ""},
      {"", "", ""},
  };
  expect_splits(cases, sizeof cases / sizeof cases[0]);
  EXPECT_EQ(join("", "x"), "x");
  EXPECT_EQ(join("a", "x"), "a/x");
  EXPECT_EQ(join("a/", "x"), "a/x");
  EXPECT_EQ(join("/", "x"), "/x");
}

#ifdef _WIN32
TEST(Paths, WindowsTakesBackslashesDrivesAndShares) {
  const Split cases[] = {
      {"c:\\7018ldef.ddf", "c:\\", "7018ldef.ddf"},
      {"a:\\outfile.tga", "a:\\", "outfile.tga"},
      {"Z:\\x\\y.tga", "Z:\\x", "y.tga"},
      {"Z:/x\\y/z.tga", "Z:/x\\y", "z.tga"},
      {"c:7018ldef.ddf", "c:", "7018ldef.ddf"},
      {"\\x\\y.tga", "\\x", "y.tga"},
      {"\\y.tga", "\\", "y.tga"},
      {"\\\\server\\share\\y.tga", "\\\\server\\share\\", "y.tga"},
      {"\\\\server\\share\\d\\y.tga", "\\\\server\\share\\d", "y.tga"},
  };
  expect_splits(cases, sizeof cases / sizeof cases[0]);
  // A drive alone is its working folder, not its top.
  EXPECT_EQ(join("c:", "x"), "c:x");
  // "c:\" already ends in a separator and gets no second one, while "Z:\x" gets "/", not a
  // backslash.
  EXPECT_EQ(join("c:\\", "x"), "c:\\x");
  EXPECT_EQ(join("Z:\\x", "y"), "Z:\\x/y");
}
#else
TEST(Paths, BackslashesAndColonsArePartOfANameHere) {
  const Split cases[] = {
      {"c:\\7018ldef.ddf", "", "c:\\7018ldef.ddf"},
      {"a\\b/c", "a\\b", "c"},
      {"c:", "", "c:"},
  };
  expect_splits(cases, sizeof cases / sizeof cases[0]);
  // "c:" is a plain folder name here, so it gets a slash; on Windows the same call gives "c:x".
  EXPECT_EQ(join("c:", "x"), "c:/x");
}
#endif

// The folder's answer against the file system's own: a file made under one
// case and looked for under the other. The try leaves nothing behind.
TEST(Paths, AFolderIsAskedWhetherItIgnoresCase) {
  namespace fs = std::filesystem;
  const fs::path where =
      fs::temp_directory_path() /
      ("valdoren-case-" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()));
  ASSERT_TRUE(fs::create_directory(where));
  // The temporary stream is closed at the end of this statement, so the file stands before it is
  // looked for.
  std::ofstream(where / "made-here").put('x');
  const bool ignores = fs::exists(where / "MADE-HERE");
  const std::string path = where.u8string();
  const int folder =
      platform::open_folder(platform::current_folder(), path.c_str());
  ASSERT_GE(folder, 0);
  EXPECT_EQ(folder_ignores_case(folder), ignores);
  // These names differ in case alone, so the answer follows the folder; PRJ and PRW differ in a
  // letter and must not match on either kind.
  EXPECT_EQ(same_name_in(folder, "DEM.PRJ", "DEM.prj"), ignores);
  EXPECT_TRUE(same_name_in(folder, "DEM.PRJ", "DEM.PRJ"));
  EXPECT_FALSE(same_name_in(folder, "DEM.PRJ", "DEM.PRW"));
  platform::close(folder);
  // The one entry is "made-here"; a second would be something the case checks left.
  EXPECT_EQ(std::distance(fs::directory_iterator(where), {}), 1);
  fs::remove_all(where);
#ifdef _WIN32
  // Windows' own folders, and Wine's over any Linux one, ignore case.
  EXPECT_TRUE(ignores);
#endif
}
