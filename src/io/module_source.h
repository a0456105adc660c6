// A module as every reader receives it: a stream, and the name messages
// show it by. A folder's file is opened when it is read, and again each
// time, and read through the descriptor that found it a file; a stream
// open already (an archive's member) is read as it is.
#ifndef VALDOREN_IO_MODULE_SOURCE_H
#define VALDOREN_IO_MODULE_SOURCE_H

#include <cstddef>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

// Whether what the user named is standard input ("-"), where a transfer
// is read from: only an archive can come that way.
bool names_standard_input(const std::string &given);

// A module file, read through the one descriptor on which it was found to
// be a regular file: nothing can be put in its place between the check and
// the reads, and the file is opened once. Each fill is one read, so a
// small module takes one read and the first fill holds the module's first
// bytes, which a reader may step back over.
class ModuleFile : public std::istream {
public:
  // `size` bytes of buffer, the file's reads as large.
  explicit ModuleFile(std::size_t size = 65536);
  ~ModuleFile() override;
  ModuleFile(const ModuleFile &) = delete;
  ModuleFile &operator=(const ModuleFile &) = delete;

  // Opens `path` without waiting (a FIFO put in the file's place would
  // block): true when it is a regular file, then read from its start.
  // False, errno set where the open failed (0 where it opened as something
  // else), and nothing open.
  bool open(const char *path);
  bool is_open() const { return buffer_.fd() >= 0; }
  void close();

private:
  class Buffer : public std::streambuf {
  public:
    explicit Buffer(std::size_t bytes)
        : bytes_(new char[bytes]), size_(bytes) {}
    // Reads `fd` from now on, its next byte first; -1: nothing.
    void read_from(int fd) {
      fd_ = fd;
      ended_ = false;
      setg(nullptr, nullptr, nullptr);
    }
    int fd() const { return fd_; }

  protected:
    int_type underflow() override;

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
    int fd_ = -1;
    bool ended_ = false; // a read has met the end: no more are made
  };
  Buffer buffer_;
};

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
  // The module's stream: `file` opened on the file, or the stream given.
  // Null when the file does not open, `why` saying why.
  std::istream *open(ModuleFile &file, Refusal &why) const;
  // The same, where a module that does not open stops the run naming it.
  std::istream &open_or_stop(ModuleFile &file) const;

private:
  std::string path_, shown_;
  std::shared_ptr<std::istream> in_;
};

#endif
