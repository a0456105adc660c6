/*
 * Makes a uniquely named folder, puts files and links into it for the tests, and removes the whole
 * tree in the destructor. Windows goes through std::filesystem, other systems through mkdtemp and
 * nftw. Failures to create or write throw, while a failed removal is passed over, because it
 * happens in a destructor.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>
#ifdef _WIN32
#include <filesystem>
#include <random>
#else
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// In the system's folder for temporary files, with '/' between the names,
// as the tests join them.
ScratchDir::ScratchDir() {
  namespace fs = std::filesystem;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> letter('a', 'z');
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = "vt-";
    for (int i = 0; i < 6; ++i)
      name += static_cast<char>(letter(random));
    const fs::path folder = fs::temp_directory_path() / name;
    std::error_code failed;
    // False also when the folder exists already, so another's folder is not taken over; a new name
    // is tried instead, up to 100 times.
    if (fs::create_directory(folder, failed)) {
      path_ = folder.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code failed;
  // The overload with an error code reports a failure there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(std::filesystem::u8path(path_), failed);
}
#else
ScratchDir::ScratchDir() {
  // "/vt-XXXXXX" takes 10 characters; TMPDIR may have the other 15.
  const char *base = std::getenv("TMPDIR");
  std::string folder = base && *base ? base : "/tmp";
  // Stripped before the length is measured: "/tmp//" counts as "/tmp". A lone "/" stays.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder.size() > 15)
    folder = "/tmp";
  const std::string pattern = folder + "/vt-XXXXXX";
  // mkdtemp writes the chosen letters over the X's, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  // Removes files and empty folders alike; a result other than 0 ends the walk.
  return ::remove(path);
}
} // namespace

ScratchDir::~ScratchDir() {
  // FTW_DEPTH visits a folder after its contents, when it is empty and can be removed. FTW_PHYS
  // does not follow links, so the targets of link() are left alone.
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
#endif

std::string ScratchDir::write(const std::string &name,
                              const std::string &bytes) const {
  const std::string path = file(name);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, since buffered bytes may fail to reach the disk only then.
  f.close();
  if (f.fail())
    throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ScratchDir::link(const std::string &name,
                             const std::string &target) const {
  const std::string path = file(name);
#ifdef _WIN32
  // Links need a privilege there: a copy serves the dialogue's short names.
  std::error_code failed;
  std::filesystem::copy_file(std::filesystem::u8path(target),
                             std::filesystem::u8path(path), failed);
  if (failed)
    throw std::runtime_error("cannot copy " + target + " to " + path);
#else
  // A relative target would be resolved from the scratch folder, not from the working directory.
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot link " + path);
#endif
  return path;
}
