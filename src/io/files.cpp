#include "io/files.h"

#include "io/errors.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

using platform::FileStatus;

// No chain of symbolic links is followed further than the kernel would.
constexpr int most_links_followed = 40;

} // namespace

bool guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (platform::descriptor_is_open(fd)) {
      platform::pass_bytes_unchanged(fd);
      continue;
    }
    // Read-only, so that a write to a descriptor the user closed still
    // fails as it would have, and is reported.
    const int opened = platform::open_null();
    if (opened != fd) {
      if (opened >= 0)
        platform::close(opened);
      return false;
    }
  }
  return true;
}

bool open_module(std::ifstream &stream, const char *path) {
  // Opened without waiting: a FIFO put in the file's place would block.
  const Descriptor fd(platform::open_for_reading(path));
  FileStatus info;
  if (fd.get() < 0 || !platform::status_of(fd.get(), info) ||
      info.kind != FileStatus::Kind::regular)
    return false;
  // The stream opens by name; what it opened counts only if the name still
  // leads to the file checked, which is held open meanwhile. By a path, so
  // that a UTF-8 name reaches Windows as the name it is.
  stream.open(std::filesystem::u8path(path), std::ios::in | std::ios::binary);
  FileStatus now;
  if (stream.is_open() && platform::status_of_path(path, now) &&
      platform::same_file(now, info))
    return true;
  stream.close();
  return false;
}

void cannot_open(const char *shown, const char *path) {
  FileStatus info;
  if (!platform::status_of_path(path, info))
    fatal(shown, "cannot open", errno);
  if (info.kind == FileStatus::Kind::folder)
    fatal(shown, "cannot open: is a directory");
  if (info.kind != FileStatus::Kind::regular)
    fatal(shown, "cannot open: not a regular file");
  const Descriptor fd(platform::open_for_reading(path));
  if (fd.get() < 0)
    fatal(shown, "cannot open", errno);
  fatal(shown, "cannot open: cannot be read");
}

namespace {

// The folder part and the name of a path, as the kernel splits them.
void split(const std::string &path, std::string &up, std::string &name) {
  // UTF-8 both ways, whatever the system's own code page.
  const std::filesystem::path p = std::filesystem::u8path(path);
  name = p.filename().u8string();
  up = p.parent_path().u8string();
  if (up.empty())
    up = ".";
}

// The descriptor the link `name` in `folder` names (/dev/fd/N), or -1.
int descriptor_linked(int folder, const std::string &name) {
  std::string target;
  if (!platform::read_link(folder, name, target))
    return -1;
  return platform::descriptor_named(target);
}

// Finds where the regular file open as `fd` lies, starting from the name
// the path opened it by. Each link read is one the kernel has just
// followed; what is found counts only if it is the file opened.
bool locate(int fd, OutputPlace &place, PlaceFault &fault) {
  fault = PlaceFault::changed;
  FileStatus file;
  if (!platform::status_of(fd, file))
    return false;
  for (int links = 0; links <= most_links_followed; ++links) {
    FileStatus at;
    if (!platform::status_at(place.folder.get(), place.name, at))
      return false;
    if (platform::same_file(at, file))
      return true;
    if (at.kind != FileStatus::Kind::link)
      return false;
    std::string to;
    if (!platform::read_link(place.folder.get(), place.name, to))
      return false;
    const int named = platform::descriptor_named(to);
    if (named >= 0) {
      place.descriptor = named;
      return true;
    }
    std::string up, name;
    split(to, up, name);
    // A link's relative target counts from the link's own folder.
    const int next = platform::open_folder(place.folder.get(), up.c_str());
    if (next < 0)
      return false;
    place.folder.reset(next);
    place.name = name;
    const std::string from =
        std::filesystem::u8path(place.shown).parent_path().u8string();
    place.shown = to[0] == '/' || from.empty() ? to : from + "/" + to;
  }
  return false;
}

} // namespace

bool open_output_place(const std::string &path, int flags, OutputPlace &place,
                       PlaceFault &fault) {
  place.descriptor = platform::descriptor_named(path);
  if (place.descriptor >= 0)
    return true;
  std::string up;
  split(path, up, place.name);
  place.shown = path;
  fault = PlaceFault::folder;
  if (place.name.empty() || place.name == "." || place.name == "..") {
    errno = EISDIR;
    return false;
  }
  place.folder.reset(
      platform::open_folder(platform::current_folder(), up.c_str()));
  if (place.folder.get() < 0)
    return false;
  fault = PlaceFault::file;
  place.file.reset(
      platform::open_for_writing(place.folder.get(), place.name, flags));
  if (place.file.get() < 0) {
    const int refused = errno;
    FileStatus at;
    // Nothing there, or a link that leads nowhere: the name itself.
    if (refused == ENOENT && !(flags & O_CREAT)) {
      if (!platform::status_at(place.folder.get(), place.name, at))
        return errno == ENOENT;
      if (at.kind == FileStatus::Kind::link) {
        // A link to a descriptor that is not open is told as such.
        place.descriptor = descriptor_linked(place.folder.get(), place.name);
        return true;
      }
    }
    errno = refused;
    return false;
  }
  FileStatus info;
  if (!platform::status_of(place.file.get(), info))
    return false;
  // A FIFO or device is written where it was opened; no name is needed.
  if (info.kind != FileStatus::Kind::regular)
    return true;
  return locate(place.file.get(), place, fault);
}

void Descriptor::reset(int fd) {
  if (fd_ >= 0)
    platform::close(fd_);
  fd_ = fd;
}
