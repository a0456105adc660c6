#include "io/files.h"

#include "io/errors.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The descriptor a file stream's buffer holds. libstdc++'s filebuf keeps
// it in a protected member, reached here through a pointer to that member,
// which a class derived from filebuf may form.
struct FileOf : std::filebuf {
  static int descriptor(std::filebuf &buffer) {
    constexpr auto file = &FileOf::_M_file;
    return (buffer.*file).fd();
  }
};

// The streams open files only by path. To have one use a descriptor of our
// own, it opens /dev/null, and the descriptor it got is then replaced by a
// duplicate of ours in one step: no other thread can come between.
template <typename Stream>
bool attach(Stream &stream, int fd, std::ios::openmode mode) {
  stream.open("/dev/null", mode);
  if (!stream.is_open())
    return false;
  const int own = FileOf::descriptor(*stream.rdbuf());
  if (own < 0 || ::dup3(fd, own, O_CLOEXEC) != own) {
    stream.close();
    return false;
  }
  return true;
}

void make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// No chain of symbolic links is followed further than the kernel would.
constexpr int most_links_followed = 40;

} // namespace

bool guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    // Read-only, so that a write to a descriptor the user closed still
    // fails as it would have, and is reported.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened != fd) {
      if (opened >= 0)
        ::close(opened);
      return false;
    }
  }
  return true;
}

bool open_module(std::ifstream &stream, const char *path) {
  // Without O_NONBLOCK a FIFO put in the file's place would block the open.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info;
  bool opened = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (opened) {
    make_blocking(fd);
    opened = attach(stream, fd, std::ios::in | std::ios::binary);
  }
  ::close(fd);
  return opened;
}

std::string open_failure(const char *path) {
  struct stat info;
  if (::stat(path, &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "is a directory";
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  int fd = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return std::strerror(errno);
  ::close(fd);
  return "cannot be read";
}

bool attach_output(std::ofstream &stream, int fd) {
  return attach(stream, fd, std::ios::out | std::ios::binary);
}

int descriptor_named(const std::string &path) {
  const std::pair<const char *, int> standard[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
  for (const auto &s : standard)
    if (path == s.first)
      return s.second;
  const std::string folders[] = {
      "/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
      "/proc/" + std::to_string(::getpid()) + "/fd/"};
  for (const std::string &folder : folders) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder))
      continue;
    const char *first = path.data() + folder.size();
    const char *last = path.data() + path.size();
    int fd = -1;
    const auto [end, failure] = std::from_chars(first, last, fd);
    if (failure == std::errc() && end == last)
      return fd;
  }
  return -1;
}

bool find_output_place(const std::string &path, OutputPlace &place,
                       bool dangling_link_is_place, bool follow_links) {
  int folder = AT_FDCWD;
  Descriptor link_folder; // where the last link followed lies
  std::string link_name;
  const auto leave = [&folder] {
    if (folder != AT_FDCWD)
      ::close(folder);
  };
  std::string at = path;
  for (int links = 0; links <= most_links_followed; ++links) {
    const int named = descriptor_named(at);
    if (named >= 0) {
      leave();
      place.descriptor = named;
      return true;
    }
    const std::filesystem::path p(at);
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") {
      leave();
      errno = EISDIR;
      return false;
    }
    const std::string up = p.parent_path().string();
    // A link's relative target counts from the link's own folder.
    const int next = ::openat(folder, up.empty() ? "." : up.c_str(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int reason = errno;
    leave();
    if (next < 0) {
      errno = reason;
      return false;
    }
    folder = next;
    struct stat info;
    const bool found =
        ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno == ENOENT && dangling_link_is_place &&
        link_folder.get() >= 0) {
      leave();
      place.folder = link_folder.release();
      place.name = link_name;
      return true;
    }
    if (!found || !S_ISLNK(info.st_mode) || !follow_links) {
      place.folder = folder;
      place.name = name;
      return true;
    }
    link_folder.reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    link_name = name;
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
    const ssize_t n =
        ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      leave();
      errno = n < 0 ? errno : ELOOP;
      return false;
    }
    at.assign(target.data(), static_cast<std::size_t>(n));
  }
  leave();
  errno = ELOOP;
  return false;
}

int open_output(int folder, const std::string &name, int flags) {
  const int fd =
      ::openat(folder, name.c_str(),
               O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (fd >= 0)
    make_blocking(fd);
  return fd;
}

void Descriptor::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

void finish_output(std::ofstream &stream, const char *shown) {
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
  if (failed)
    fatal(shown, std::string("cannot write the image: ") +
                     (reason ? std::strerror(reason) : "write failed"));
}
