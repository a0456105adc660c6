// The platform on Linux: unnamed files (O_TMPFILE) named through /proc,
// renames that never replace or that swap two names (renameat2), folders
// opened for their names alone (O_PATH), and /proc's names of descriptors.
// A file system that lacks one of these gets the plain way.
#include "io/platform/platform.h"
#include "io/platform/unix.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file systems and kernels that take no flags for a rename.
bool no_rename_flags() {
  return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
}

} // namespace

// Older kernels' headers lack it; the kernel answers alike.
#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

int names_ignore_case(int folder) {
  // The folder is open for its names alone (O_PATH), which the flags'
  // ioctl does not take.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  int flags = 0;
  const bool flagged = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  struct statfs system {};
  const bool known = ::fstatfs(fd, &system) == 0;
  ::close(fd);
  if (flagged && (flags & FS_CASEFOLD_FL))
    return 1;
  if (!known)
    return -1;
  // These ignore case only in a folder flagged so, which this one is not;
  // FAT, NTFS, FUSE and network file systems are tried instead.
  // f_type is an int on 32-bit systems, a long on 64-bit ones; the magic
  // numbers are 32 bits.
  switch (static_cast<std::uint32_t>(system.f_type)) {
  case EXT4_SUPER_MAGIC: // ext2 and ext3 too
  case XFS_SUPER_MAGIC:
  case BTRFS_SUPER_MAGIC:
  case TMPFS_MAGIC:
  case F2FS_SUPER_MAGIC:
  case OVERLAYFS_SUPER_MAGIC:
    return 0;
  default:
    return -1;
  }
}

int open_folder(int at, const char *path) {
  return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int open_unnamed_file(int folder) {
  // Open for reading too: a file that cannot take its name is read back.
  const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0)
    return -1;
  // It can be given a name later only through /proc (or by a privilege the
  // program does not count on): without /proc it is of no use. Once /proc
  // has named one, it names every other, and is not asked again.
  static std::atomic<bool> proc_names_files{false};
  if (proc_names_files.load(std::memory_order_relaxed))
    return fd;
  FileStatus file, through_proc;
  if (status_of(fd, file) &&
      status_of_path(proc_name(fd).c_str(), through_proc) &&
      same_file(file, through_proc)) {
    proc_names_files.store(true, std::memory_order_relaxed);
    return fd;
  }
  ::close(fd);
  errno = ENOTSUP;
  return -1;
}

bool name_unnamed_file(int fd, int folder, const std::string &name) {
  // Through /proc no privilege is needed; AT_EMPTY_PATH is the way without
  // /proc, for those who may use it.
  if (::linkat(AT_FDCWD, proc_name(fd).c_str(), folder, name.c_str(),
               AT_SYMLINK_FOLLOW) == 0)
    return true;
  const int refused = errno;
  if (refused == EEXIST)
    return false;
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
    return true;
  if (errno != EEXIST)
    errno = refused;
  return false;
}

bool rename_unless_taken(int folder, const std::string &from,
                         const std::string &to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) ==
      0)
    return true;
  if (!no_rename_flags())
    return false;
  return detail::rename_unless_seen(folder, from, to);
}

bool exchange_names(int folder, const std::string &a, const std::string &b) {
  if (::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE) == 0)
    return true;
  if (no_rename_flags())
    errno = ENOTSUP;
  return false;
}

int descriptor_named(const std::string &path) {
  const std::string folders[] = {
      "/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
      "/proc/" + std::to_string(::getpid()) + "/fd/"};
  return detail::descriptor_in(path, folders, 4);
}

} // namespace platform
