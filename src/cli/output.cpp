#include "cli/output.h"

#include "io/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string reason() { return std::strerror(errno); }

// A name for a new file beside the target: hidden, and unlikely to be taken.
std::string temporary_name(std::mt19937 &random) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string name = ".valdoren-";
  for (int i = 0; i < 6; ++i)
    name += letters[pick(random)];
  return name;
}

constexpr int names_tried = 100;

// Makes a new file under a fresh name in `folder`; mkstemp cannot be given
// a folder by descriptor. O_EXCL and O_NOFOLLOW: the name is ours alone.
int create_named(int folder, std::string &name) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int i = 0; i < names_tried; ++i) {
    name = temporary_name(random);
    const int fd =
        ::openat(folder, name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file `fd` a fresh name in `folder`. Naming it through
// /proc needs no privilege; AT_EMPTY_PATH is the way without /proc, for
// those who may use it.
bool name_unnamed(int fd, int folder, std::string &name) {
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int i = 0; i < names_tried; ++i) {
    name = temporary_name(random);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(),
                 AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST &&
         ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0))
      return true;
    if (errno != EEXIST)
      return false;
  }
  errno = EEXIST;
  return false;
}

// Whether an unnamed file can be given a name later: through /proc.
bool nameable(int fd) {
  struct stat file, through_proc;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::fstat(fd, &file) == 0 && ::stat(self.c_str(), &through_proc) == 0 &&
         file.st_dev == through_proc.st_dev &&
         file.st_ino == through_proc.st_ino;
}

} // namespace

SafeOutput::SafeOutput(const std::string &target, Links links)
    : target_(target == "-" ? "standard output" : target) {
  if (target == "-") {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
      fatal(target_, "is not open for writing");
    fd_ = STDOUT_FILENO;
    return;
  }
  OutputPlace place;
  const bool follow = links == Links::Followed;
  if (!find_output_place(target, place, true, follow)) {
    if (errno == EISDIR)
      fatal(target, "is a directory");
    fatal(target, "cannot reach its folder: " + reason());
  }
  if (place.descriptor >= 0) {
    // The descriptor as the shell set it up: its own file and offset.
    const int flags = ::fcntl(place.descriptor, F_GETFL);
    if (flags < 0)
      fatal(target, "names descriptor " + std::to_string(place.descriptor) +
                        ", which is not open");
    if ((flags & O_ACCMODE) == O_RDONLY)
      fatal(target, "names descriptor " + std::to_string(place.descriptor) +
                        ", which is not open for writing");
    fd_ = place.descriptor;
    return;
  }
  Descriptor folder(place.folder);
  struct stat info = {};
  bool replacing = false;
  const int found = ::fstatat(folder.get(), place.name.c_str(), &info,
                              follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (found == 0 && S_ISLNK(info.st_mode)) {
    // A link that is not followed is replaced like a missing file.
  } else if (found == 0) {
    if (S_ISDIR(info.st_mode))
      fatal(target, "is a directory");
    if (!S_ISREG(info.st_mode)) {
      own_fd_.reset(open_output(folder.get(), place.name));
      if (own_fd_.get() < 0)
        fatal(target, errno == ENXIO ? "cannot write: a FIFO that nobody reads"
                                     : "cannot open: " + reason());
      // Checked on what was opened: the name may have changed since.
      if (::fstat(own_fd_.get(), &info) != 0 || S_ISREG(info.st_mode) ||
          S_ISDIR(info.st_mode))
        fatal(target, "changed while it was being opened");
      fd_ = own_fd_.get();
      return;
    }
    // The new file would replace it whatever its permissions; the user's
    // right to write it is asked first, as an open would ask it.
    if (::faccessat(folder.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0)
      fatal(target, "cannot write: " + reason());
    replacing = true;
  } else if (errno != ENOENT) {
    fatal(target, reason());
  }
  folder_.reset(folder.release());
  name_ = place.name;
  make_new_file(replacing, info.st_mode & 0777);
}

void SafeOutput::make_new_file(bool replacing, mode_t mode) {
  // Unnamed where the file system allows: nothing to swap while it is
  // written, nothing left behind if the run is killed.
  own_fd_.reset(
      ::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (own_fd_.get() >= 0 && nameable(own_fd_.get())) {
    unnamed_ = true;
  } else {
    const Uninterrupted making;
    own_fd_.reset(create_named(folder_.get(), temporary_));
    if (own_fd_.get() < 0)
      fatal(target_,
            errno == EACCES || errno == EPERM || errno == EROFS
                ? "cannot write in its folder: " + reason()
                : "cannot create a temporary file beside it: " + reason());
    watch_named();
  }
  fd_ = own_fd_.get();
  // A new image gets 0666 less the umask, as any new file; a replaced one
  // keeps the old one's permissions.
  if (replacing && ::fchmod(fd_, mode) != 0)
    fatal(target_, "cannot set the permissions of the image: " + reason());
}

void SafeOutput::watch_named() {
  try {
    removal_.watch(folder_.get(), temporary_, own_fd_.get());
  } catch (...) {
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    throw;
  }
}

void SafeOutput::commit() {
  if (!replaces())
    return;
  // No fsync: like other image tools, the image reaches the disk as any
  // file does; what the rename guards is that a failed run never stands in
  // place of the old image.
  if (unnamed_) {
    // A link cannot replace a name, so the file is named beside the target
    // first and then renamed over it.
    const Uninterrupted making;
    if (!name_unnamed(fd_, folder_.get(), temporary_))
      fatal(target_, "cannot name the new file: " + reason());
    unnamed_ = false;
    watch_named();
  }
  // Whoever may write in the folder may rename a named file aside and put
  // something else under its name; what is renamed must still be ours, and
  // what stands at the target afterwards too.
  const char *const swapped = "the new file was replaced by someone else "
                              "before it was put in place";
  if (!removal_.still_ours())
    fatal(target_, swapped);
  if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(),
                 name_.c_str()) != 0) {
    const std::string why = reason();
    // Renamed aside between the check and the rename.
    if (!removal_.still_ours())
      fatal(target_, swapped);
    fatal(target_, "cannot replace: " + why);
  }
  removal_.keep();
  struct stat placed, ours;
  if (::fstatat(folder_.get(), name_.c_str(), &placed, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      ::fstat(fd_, &ours) != 0 || placed.st_dev != ours.st_dev ||
      placed.st_ino != ours.st_ino) {
    // What was swapped in between the check and the rename now stands at
    // the target: it goes, so that nothing planted is left in its place.
    ::unlinkat(folder_.get(), name_.c_str(), 0);
    fatal(target_, swapped);
  }
  own_fd_.reset();
  fd_ = -1;
  folder_.reset();
}
