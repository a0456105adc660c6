/*
 * Supplies a module as an std::istream, either a regular file read through a descriptor or a
 * stream handed in already open. ModuleSource remembers which of the two it stands for; its open()
 * returns the held stream or opens the caller's ModuleFile, whose buffer is then filled by
 * underflow() as the reader asks for bytes. That ModuleFile must therefore outlive the reading.
 */
#include "io/module_source.h"

#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>
#include <ios>

bool names_standard_input(const std::string &given) { return given == "-"; }

// The base is built before buffer_, so it starts with no buffer; the rdbuf() call then also clears
// the badbit that a null buffer sets.
ModuleFile::ModuleFile(std::size_t size)
    : std::istream(nullptr), buffer_(size) {
  rdbuf(&buffer_);
}

ModuleFile::~ModuleFile() { close(); }

bool ModuleFile::open(const char *path) {
  close();
  const int fd = platform::open_for_reading(path);
  if (fd < 0)
    return false;
  platform::FileStatus info;
  const bool known = platform::status_of(fd, info);
  if (!known || info.kind != platform::FileStatus::Kind::regular) {
    // Saved before platform::close(), which may change errno; 0 tells the caller that the path
    // opened but is no regular file.
    const int error = known ? 0 : errno;
    platform::close(fd);
    errno = error;
    return false;
  }
  buffer_.read_from(fd);
  // Drops an eofbit or failbit left from an earlier file, which would make the next read fail at
  // once.
  clear();
  return true;
}

void ModuleFile::close() {
  if (buffer_.fd() >= 0)
    platform::close(buffer_.fd());
  buffer_.read_from(-1);
}

ModuleFile::Buffer::int_type ModuleFile::Buffer::underflow() {
  if (gptr() < egptr())
    return traits_type::to_int_type(*gptr());
  if (fd_ < 0 || ended_)
    return traits_type::eof();
  ssize_t got;
  do
    got = platform::read_some(fd_, bytes_.get(), size_);
  while (got < 0 && errno == EINTR);
  // A failed read is the stream's fault (badbit), not its end: the readers
  // tell a read error apart from a module that ends short.
  if (got < 0)
    throw std::ios_base::failure("read error");
  if (got == 0) {
    ended_ = true;
    return traits_type::eof();
  }
  setg(bytes_.get(), bytes_.get(), bytes_.get() + got);
  return traits_type::to_int_type(*gptr());
}

ModuleSource ModuleSource::file(const std::string &path,
                                const std::string &shown) {
  ModuleSource s;
  s.path_ = path;
  s.shown_ = shown.empty() ? path : shown;
  return s;
}

ModuleSource ModuleSource::stream(std::shared_ptr<std::istream> in,
                                  const std::string &shown) {
  ModuleSource s;
  s.in_ = std::move(in);
  s.shown_ = shown;
  return s;
}

std::istream *ModuleSource::open(ModuleFile &file, Refusal &why) const {
  // A held stream goes out as it stands, not rewound: a second open() carries on where the first
  // reader stopped.
  if (in_)
    return in_.get();
  if (file.open(path_.c_str()))
    return &file;
  // Asked again by path, to say why.
  platform::FileStatus info;
  why = Refusal();
  if (!platform::status_of_path(path_.c_str(), info)) {
    why.error = errno;
  } else if (info.kind == platform::FileStatus::Kind::folder) {
    why.reason = "is a directory";
  } else if (info.kind != platform::FileStatus::Kind::regular) {
    why.reason = "not a regular file";
  } else {
    const int fd = platform::open_for_reading(path_.c_str());
    if (fd < 0) {
      why.error = errno;
    } else {
      platform::close(fd);
      why.reason = "cannot be read";
    }
  }
  if (why.error != 0)
    why.reason = failure_text("", "", why.error);
  return nullptr;
}

std::istream &ModuleSource::open_or_stop(ModuleFile &file) const {
  Refusal why;
  std::istream *in = open(file, why);
  if (!in)
    fatal(shown_, "cannot open: " + why.reason);
  return *in;
}
