#include "io/module_source.h"

#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>

bool names_standard_input(const std::string &given) { return given == "-"; }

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

std::istream *ModuleSource::open(std::ifstream &file, Refusal &why) const {
  if (in_)
    return in_.get();
  if (file.is_open())
    file.close();
  if (open_module(file, path_.c_str()))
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

std::istream &ModuleSource::open_or_stop(std::ifstream &file) const {
  Refusal why;
  std::istream *in = open(file, why);
  if (!in)
    fatal(shown_, "cannot open: " + why.reason);
  return *in;
}
