// The platform seam as the output code uses it, the same on every system:
// names in UTF-8 (a folder with letters beyond ASCII), folders reached by
// their descriptors, files made only where nothing stands, renames that
// never replace, and text into a file byte for byte. On Windows these are
// the calls that stand in for openat and its kin.
#include "io/files.h"
#include "io/platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifndef _WIN32
#include <locale.h>
#endif
#ifdef _WIN32
#include <stdio.h>
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using platform::FileStatus;

// A fresh folder whose name has letters of three scripts, removed after.
class PlatformTest : public ::testing::Test {
protected:
  // A failed ASSERT leaves SetUp at once. The test's body is then skipped but TearDown still runs,
  // finding folder_ at -1 if it was not opened.
  void SetUp() override {
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    // u8path takes the bytes as UTF-8; a plain narrow string would be read in the system's code
    // page on Windows.
    where_ = fs::temp_directory_path() /
             fs::u8path("valdoren-Höhe-Ωμέγα-水-" + std::to_string(stamp));
    ASSERT_TRUE(fs::create_directory(where_));
    path_ = where_.u8string();
    folder_ = platform::open_folder(platform::current_folder(), path_.c_str());
    ASSERT_GE(folder_, 0) << path_;
  }
  void TearDown() override {
    if (folder_ >= 0)
      platform::close(folder_);
    // With an error code remove_all does not throw, so a folder that will not go does not fail the
    // test.
    std::error_code ignored;
    fs::remove_all(where_, ignored);
  }

  // Makes `name` in the folder, holding `text`.
  void make(const std::string &name, const std::string &text) {
    // O_EXCL makes this fail on a name already in the folder, so a test cannot overwrite its own
    // file unnoticed. A failed ASSERT here returns from make alone: the calling test goes on.
    const int fd =
        platform::open_for_writing(folder_, name, O_CREAT | O_EXCL | O_TRUNC);
    ASSERT_GE(fd, 0) << name << ": " << errno;
    EXPECT_TRUE(platform::write_all(fd, text.data(), text.size(), EIO));
    EXPECT_EQ(platform::close(fd), 0);
  }
  // Reads in binary, so that Windows changes no line ends. A missing file gives "", the same as an
  // empty one.
  std::string contents(const std::string &name) const {
    std::ifstream in(where_ / fs::u8path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path where_;
  std::string path_; // UTF-8
  // -1 means no folder is open. A test that closes the folder itself must set this back to -1, or
  // TearDown closes the number a second time.
  int folder_ = -1;
};

TEST_F(PlatformTest, NewFileInAFolderWithUnicodeNameIsMadeOnceAndFound) {
  const std::string name = "Bild-ü.tga";
  make(name, "abc");
  EXPECT_EQ(contents(name), "abc");
  // Made only where nothing stands.
  errno = 0;
  EXPECT_LT(platform::open_for_writing(folder_, name, O_CREAT | O_EXCL), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(name), "abc");

  // One file is reached by its name in the folder, by its full path and by an open descriptor, and
  // all three must be told as the same file.
  FileStatus at, by_path;
  ASSERT_TRUE(platform::status_at(folder_, name, at));
  EXPECT_EQ(at.kind, FileStatus::Kind::regular);
  EXPECT_EQ(at.size, 3u);
  ASSERT_TRUE(platform::status_of_path((path_ + "/" + name).c_str(), by_path));
  EXPECT_TRUE(platform::same_file(at, by_path));

  const int fd = platform::open_for_reading((path_ + "/" + name).c_str());
  ASSERT_GE(fd, 0);
  FileStatus open;
  ASSERT_TRUE(platform::status_of(fd, open));
  EXPECT_TRUE(platform::same_file(open, at));
  platform::close(fd);

  // The same three bytes under another name: same_file would fail here if it went by size or
  // contents.
  make("other", "abc");
  FileStatus other;
  ASSERT_TRUE(platform::status_at(folder_, "other", other));
  EXPECT_FALSE(platform::same_file(other, at));

  FileStatus folder;
  ASSERT_TRUE(platform::status_of(folder_, folder));
  EXPECT_EQ(folder.kind, FileStatus::Kind::folder);
}

TEST_F(PlatformTest, AnOutputPathIsSplitIntoItsFolderAndNameInUtf8) {
  OutputPlace place;
  PlaceFault fault = PlaceFault::file;
  ASSERT_TRUE(open_output_place(path_ + "/Bild-ü.tga", O_CREAT, place, fault))
      << static_cast<int>(fault) << ": " << errno;
  // place.name holds the last part alone, while place.shown keeps the whole path as it was given.
  EXPECT_EQ(place.name, "Bild-ü.tga");
  EXPECT_EQ(place.shown, path_ + "/Bild-ü.tga");
  ASSERT_GE(place.file.get(), 0);
  EXPECT_TRUE(platform::write_all(place.file.get(), "x", 1, EIO));
  place.file.reset();
  EXPECT_EQ(contents("Bild-ü.tga"), "x");
}

TEST_F(PlatformTest, MissingNamesAndFilesAsFoldersAreRefused) {
  FileStatus status;
  // errno is cleared before a call whose error is checked, since a call that succeeds need not
  // reset it and an old value could pass for the new one.
  errno = 0;
  EXPECT_FALSE(platform::status_at(folder_, "nothing", status));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // Without O_CREAT a missing file is an error, not a reason to make one.
  EXPECT_LT(platform::open_for_writing(folder_, "nothing", 0), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LT(platform::open_for_reading((path_ + "/nothing").c_str()), 0);
  make("file", "x");
  EXPECT_LT(platform::open_folder(folder_, "file"), 0);
  EXPECT_LT(platform::open_folder(folder_, "nothing"), 0);
}

// After the refusal both files must still hold their own text, which shows that nothing was moved
// or emptied on the way. The second rename goes to a free name, and "new" must then be gone: it is
// a move, not a copy.
TEST_F(PlatformTest, RenameNeverReplacesWhatStandsAtTheTarget) {
  make("new", "new");
  make("old", "old");
  errno = 0;
  EXPECT_FALSE(platform::rename_unless_taken(folder_, "new", "old"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents("new"), "new");
  EXPECT_EQ(contents("old"), "old");

  EXPECT_TRUE(platform::rename_unless_taken(folder_, "new", "free"));
  EXPECT_EQ(contents("free"), "new");
  FileStatus status;
  EXPECT_FALSE(platform::status_at(folder_, "new", status));
}

TEST_F(PlatformTest, NamesAreRemovedAndFoldersOutliveTheirOriginal) {
  make("gone", "x");
  const int copy = platform::duplicate(folder_);
  // 0, 1 and 2 are the standard streams' numbers, which the copy must not take.
  ASSERT_GE(copy, 3);
  EXPECT_NE(copy, folder_);
  // From here on the copy alone stands for the folder; looking up and removing names must work
  // through it with the original closed.
  EXPECT_EQ(platform::close(folder_), 0);
  folder_ = -1;
  FileStatus status;
  EXPECT_TRUE(platform::status_at(copy, "gone", status));
  EXPECT_TRUE(platform::remove_at(copy, "gone"));
  errno = 0;
  EXPECT_FALSE(platform::status_at(copy, "gone", status));
  EXPECT_EQ(errno, ENOENT);
  // The name is gone by now, so a second removal reports failure.
  EXPECT_FALSE(platform::remove_at(copy, "gone"));
  EXPECT_EQ(platform::close(copy), 0);
}

TEST_F(PlatformTest, TextIntoAFileKeepsItsLineEndsAsTheyAre) {
  const int fd =
      platform::open_for_writing(folder_, "text", O_CREAT | O_EXCL | O_TRUNC);
  ASSERT_GE(fd, 0);
  // Holds a lone line feed, a carriage return with one, and Ctrl-Z. Windows' text mode would write
  // the line feeds as two bytes and take Ctrl-Z for the end when reading, so the text is compared
  // through a binary read.
  const std::string text = "nrows is:  141\n\tTab\r\nend\n\x1a after Ctrl-Z\n";
  EXPECT_TRUE(platform::write_text(fd, text.data(), text.size(), EIO));
  platform::close(fd);
  EXPECT_EQ(contents("text"), text);
}

TEST_F(PlatformTest, AReadAtAnOffsetLeavesThePositionWhereItWas) {
  make("data", "0123456789");
  const int fd = platform::open_for_reading((path_ + "/data").c_str());
  ASSERT_GE(fd, 0);
  char bytes[4] = {};
  // This read moves the position from 0 to 2. The read at offset 5 then gives "567", and if it
  // moved the position to 8, the twin below could not read "23" from 2.
  ASSERT_EQ(platform::read_some(fd, bytes, 2), 2);
  EXPECT_EQ(std::string(bytes, 2), "01");
  ASSERT_EQ(platform::read_at(fd, bytes, 3, 5), 3);
  EXPECT_EQ(std::string(bytes, 3), "567");
  // Offset 10 is the file's size: reading there gives 0, the end, and not an error.
  EXPECT_EQ(platform::read_at(fd, bytes, 4, 10), 0);
  // A duplicate shares the position, which the reads at an offset left.
  const int twin = platform::duplicate(fd);
  ASSERT_GE(twin, 0);
  ASSERT_EQ(platform::read_some(twin, bytes, 2), 2);
  EXPECT_EQ(std::string(bytes, 2), "23");
  platform::close(twin);
  platform::close(fd);
}

TEST_F(PlatformTest, WritesAreToldFromReadsAndAReadOnlyFileRefusesThem) {
  make("image", "x");
  const int reading = platform::open_for_reading((path_ + "/image").c_str());
  const int writing = platform::open_for_writing(folder_, "image", 0);
  ASSERT_GE(reading, 0);
  ASSERT_GE(writing, 0);
  EXPECT_FALSE(platform::open_for_writes(reading));
  EXPECT_TRUE(platform::open_for_writes(writing));
  platform::close(reading);

  FileStatus status;
  ASSERT_TRUE(platform::status_at(folder_, "image", status));
  // 0200 is the owner's right to write. After 0444 is set, the mask 0222 checks that owner, group
  // and others have all lost it.
  EXPECT_NE(status.permissions & 0200, 0u);
  ASSERT_TRUE(platform::set_permissions(writing, 0444));
  platform::close(writing);
  ASSERT_TRUE(platform::status_at(folder_, "image", status));
  EXPECT_EQ(status.permissions & 0222, 0u);
#ifdef _WIN32
  // Root writes any file on Unix; nobody writes a read-only one on Windows.
  // Wine keeps the attribute as Unix's permissions, which its root passes.
  if (!::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    errno = 0;
    EXPECT_LT(platform::open_to_check_writing(folder_, "image"), 0);
    EXPECT_EQ(errno, EACCES);
  }
  // Writable again, or the folder would not go.
  fs::permissions(where_ / "image", fs::perms::owner_write,
                  fs::perm_options::add);
#endif

  errno = 0;
  // "image" still stands, so its name is refused even though the file is now read-only: the error
  // must be EEXIST, not one about rights.
  EXPECT_LT(platform::create_new_at(folder_, "image"), 0);
  EXPECT_EQ(errno, EEXIST);
  const int made = platform::create_new_at(folder_, "new");
  ASSERT_GE(made, 0);
  EXPECT_TRUE(platform::open_for_writes(made));
  platform::close(made);
}

TEST_F(PlatformTest, AFolderIsListedInUtf8AndItsRightToWriteIsKnown) {
  make("Bild-ü.tga", "x");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_folder(path_.c_str(), names));
  // The name is searched for, so the test does not depend on the order of the list or on what else
  // is in it.
  EXPECT_NE(std::find(names.begin(), names.end(), "Bild-ü.tga"), names.end());
  errno = 0;
  EXPECT_FALSE(platform::list_folder((path_ + "/nothing").c_str(), names));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(platform::may_write_in(path_.c_str()));
  errno = 0;
  // A missing folder is told by ENOENT, which sets it apart from a folder that is there but may
  // not be written in.
  EXPECT_FALSE(platform::may_write_in((path_ + "/nothing").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

#ifdef _WIN32
TEST(PlatformLimits, OpenFilesAreTheCLibrarysOwnLimitRaised) {
  const std::uint64_t limit = platform::open_files_limit();
  // The library's limit is read after the call above, so a raise made inside that call is counted
  // too.
  EXPECT_EQ(limit, static_cast<std::uint64_t>(::_getmaxstdio()));
  // Above the 512 a program starts with: raised as far as it goes.
  EXPECT_GE(limit, 2048u);
}
#endif

TEST(PlatformNames, StandardStreamsByTheirDevicePaths) {
  EXPECT_EQ(platform::descriptor_named("/dev/stdin"), 0);
  EXPECT_EQ(platform::descriptor_named("/dev/stdout"), 1);
  EXPECT_EQ(platform::descriptor_named("/dev/stderr"), 2);
  // A known path with one more character is an ordinary name, so comparing beginnings is not
  // enough; -1 stands for no standard stream.
  EXPECT_EQ(platform::descriptor_named("/dev/stdout2"), -1);
  EXPECT_EQ(platform::descriptor_named("out.tga"), -1);
}

TEST(PlatformNames, FoldedCaseMatchesLettersBeyondAscii) {
  // Both sides are folded, so the test does not fix whether the folded form is upper or lower
  // case.
  EXPECT_EQ(platform::folded_case("DEM.PRJ"), platform::folded_case("dem.prj"));
  EXPECT_NE(platform::folded_case("tile"), platform::folded_case("tilf"));
#ifndef _WIN32
  // Beyond ASCII the letters are a UTF-8 locale's; a system without one (a
  // root of another byte order, whose programs cannot read this machine's
  // locale files) folds ASCII alone.
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t());
  if (!utf8)
    utf8 = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t());
  // Skipping leaves the test here; the ASCII checks above have already run.
  if (!utf8)
    GTEST_SKIP() << "no UTF-8 locale on this system";
  ::freelocale(utf8);
#endif
  // Each side mixes upper and lower case, so neither is in folded form already. The accented
  // letters must match too: ö with Ö, and Έ with έ.
  EXPECT_EQ(platform::folded_case("Höhe-ΩΜΈΓΑ"),
            platform::folded_case("HÖHE-ωμέγα"));
  // Bytes that are no UTF-8 stay as they are.
  EXPECT_EQ(platform::folded_case("a\xff\xc3"),
            platform::folded_case("A\xff\xc3"));
  // Two different stray bytes must stay different. If both were replaced by one common sign, two
  // distinct names would count as the same.
  EXPECT_NE(platform::folded_case("a\xff"), platform::folded_case("a\xfe"));
}

#ifdef _WIN32
// Windows drops the dots and spaces that end a name, in every name of a
// path; "." and ".." stay, as does a path given as \\?\.
TEST(PlatformNames, WindowsStoresNamesWithoutTrailingDotsAndSpaces) {
  // Each row holds a path and its stored form. In "o.tga. . " dots and spaces alternate and all of
  // them go; in "dir. \o.tga" the folder's name is trimmed as well. "dir/" keeps its closing
  // slash.
  const char *const cases[][2] = {
      {"o.tga.", "o.tga"},
      {"o.tga ", "o.tga"},
      {"o.tga. . ", "o.tga"},
      {"o.png.", "o.png"},
      {"dir. \\o.tga", "dir\\o.tga"},
      {"a./b /c.tga..", "a/b/c.tga"},
      {"..\\.\\o.tga", "..\\.\\o.tga"},
      {"c:o.tga.", "c:o.tga"},
      {"\\\\server\\share\\o.tga.", "\\\\server\\share\\o.tga"},
      {"\\\\?\\c:\\o.tga.", "\\\\?\\c:\\o.tga."},
      {"o.tga", "o.tga"},
      {"dir/", "dir/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::stored_path(c[0]), c[1]) << c[0];
}

// The last part of the path decides, in either case of letters and up to its first dot:
// "con.tar.gz" is a device, while "nul\o.tga" is a file in a folder called nul.
TEST(PlatformNames, WindowsDeviceNamesWithOrWithoutExtension) {
  for (const char *device :
       {"NUL", "nul", "Nul.tga", "NUL.", "nul ", "CON", "con.tar.gz", "PRN",
        "aux.prj", "COM1", "com9.tga", "LPT1", "lpt3.txt", "dir\\NUL",
        "c:\\dir/nul.tga", "NUL:", "conin$", "CONOUT$"})
    EXPECT_TRUE(platform::names_device(device)) << device;
  // Near misses: COM and LPT need exactly one digit from 1 to 9, so "COM", "COM0" and "COM10" are
  // files, and a longer word such as "NULL" is one too.
  for (const char *file :
       {"NULL", "nul_x.tga", "CONSOLE", "COM", "COM10", "COM0", "LPT",
        "xnul.tga", "nul\\o.tga", "8821", "o.tga", ""})
    EXPECT_FALSE(platform::names_device(file)) << file;
}
#else
// Trimming here would lead to another file, since "o.tga." and "o.tga" are two names on these
// systems.
TEST(PlatformNames, NamesAreStoredAsGivenAndNoneIsKeptForADevice) {
  for (const char *name : {"o.tga.", "o.tga ", "NUL", "con.tga", "COM1"}) {
    EXPECT_EQ(platform::stored_path(name), name);
    EXPECT_FALSE(platform::names_device(name)) << name;
  }
}
#endif

} // namespace
