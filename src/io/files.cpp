#include "io/files.h"

#include "io/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool open_module(std::ifstream &stream, const char *path) {
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  stream.open(path, std::ios::in | std::ios::binary);
  return stream.is_open();
}

std::string open_failure(const char *path) {
  struct stat info;
  if (::stat(path, &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "is a directory";
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  int fd = ::open(path, O_RDONLY);
  if (fd < 0)
    return std::strerror(errno);
  ::close(fd);
  return "cannot be read";
}

bool output_would_block(const char *path) {
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISFIFO(info.st_mode))
    return false;
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK);
  if (fd < 0)
    return errno == ENXIO;
  ::close(fd);
  return false;
}

void finish_output(std::ofstream &stream, const char *path, const char *shown) {
  bool failed = stream.bad();
  int reason = errno;
  if (!failed) {
    errno = 0;
    stream.close();
    failed = stream.fail();
    reason = errno;
  } else {
    stream.close();
  }
  if (!failed)
    return;
  // Through a link, the broken image is the file it points to.
  char *target = ::realpath(path, nullptr);
  struct stat info;
  if (target && ::stat(target, &info) == 0 && S_ISREG(info.st_mode))
    std::remove(target);
  std::free(target);
  fatal(shown, std::string("cannot write the image: ") +
                   (reason ? std::strerror(reason) : "write failed"));
}
