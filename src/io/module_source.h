// A module as every reader receives it: a stream, and the name messages
// show it by. A folder's file is opened when it is read, and again each
// time; a stream open already (an archive's member) is read as it is.
#ifndef VALDOREN_IO_MODULE_SOURCE_H
#define VALDOREN_IO_MODULE_SOURCE_H

#include <fstream>
#include <istream>
#include <memory>
#include <string>

// Whether what the user named is standard input ("-"), where a transfer
// is read from: only an archive can come that way.
bool names_standard_input(const std::string &given);

class ModuleSource {
public:
  ModuleSource() = default;
  // The file at `path`, shown as `shown` (the path itself when empty).
  static ModuleSource file(const std::string &path,
                           const std::string &shown = {});
  // A stream open already, shown as `shown`; a stream's fault that stops
  // the run is its own.
  static ModuleSource stream(std::shared_ptr<std::istream> in,
                             const std::string &shown);

  const std::string &shown() const { return shown_; }
  // The file's path; empty for a stream.
  const std::string &path() const { return path_; }

  // Why a file did not open as a module: the errno of the refusal, or 0
  // where it opened as something else, and the reason in words.
  struct Refusal {
    int error = 0;
    std::string reason;
  };
  // The module's stream: `file` opened on the file (see open_module), or
  // the stream given. Null when the file does not open, `why` saying why.
  std::istream *open(std::ifstream &file, Refusal &why) const;
  // The same, where a module that does not open stops the run naming it.
  std::istream &open_or_stop(std::ifstream &file) const;

private:
  std::string path_, shown_;
  std::shared_ptr<std::istream> in_;
};

#endif
