#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ScratchDir::ScratchDir() {
  // "/vt-XXXXXX" takes 10 characters; TMPDIR may have the other 15.
  const char *base = std::getenv("TMPDIR");
  std::string folder = base && *base ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder.size() > 15)
    folder = "/tmp";
  const std::string pattern = folder + "/vt-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return ::remove(path);
}
} // namespace

ScratchDir::~ScratchDir() {
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchDir::write(const std::string &name,
                              const std::string &bytes) const {
  const std::string path = file(name);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (f.fail())
    throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ScratchDir::link(const std::string &name,
                             const std::string &target) const {
  const std::string path = file(name);
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot link " + path);
  return path;
}
