// Opening and closing the converter's files. Every file is opened by a
// descriptor that is checked for what it is. The image is written through
// that descriptor, so nothing can be swapped in between the check and the
// writes; a module's stream opens it by name, and is taken only if that
// name still leads to the file checked.
#ifndef VALDOREN_IO_FILES_H
#define VALDOREN_IO_FILES_H

#include <cstddef>
#include <fstream>
#include <string>
#include <sys/stat.h>

// Opens descriptors 0 to 2 on /dev/null where they are closed, so that no
// file of the program ever takes their place (the image would otherwise
// get the messages). False when even that fails.
bool guard_standard_descriptors();

// Opens a module for binary reading. Only a regular file counts: a directory
// is no module, and a FIFO or device could block or never end. The test is
// made on a descriptor opened without waiting, and held open while the
// stream opens the name and is compared with what it leads to then.
bool open_module(std::ifstream &stream, const char *path);

// Stops the run naming `shown` and why `path` does not open for reading.
[[noreturn]] void cannot_open(const char *shown, const char *path);

// A descriptor that closes itself.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1);
  // Hands the descriptor over; this object no longer closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// Where a path for writing leads. The path is opened for writing as any
// program opens it, so the kernel judges every link on the way (one that
// fs.protected_symlinks forbids to follow is refused, with its reason);
// only then is the file it opened looked for, link by link from the
// folders held by descriptor, and found only if it is that same file. A
// folder deeper than a path may be long is as good as any.
struct OutputPlace {
  int descriptor = -1; // the path names this open descriptor, else
  Descriptor file;     // the file opened, when one stands there
  Descriptor folder;   // the folder of that file (of the name, when none)
  std::string name;    // and its name there
  std::string shown;   // the path of that name, for messages
};
enum class PlaceFault {
  folder,  // the path's folder cannot be reached (errno)
  file,    // the kernel refused the open (errno)
  changed, // a link changed between the open and the search
};
// `flags` are platform::open_for_writing()'s: without waiting, so that a
// FIFO that nobody reads gives ENXIO at once instead of blocking, and a FIFO
// with a reader is opened just once and never sees an end before the image.
// Without O_CREAT, a name that leads nowhere
// (nothing there, or a link to nothing) is the place itself, with no file
// opened; nothing is created where such a link points.
bool open_output_place(const std::string &path, int flags, OutputPlace &place,
                       PlaceFault &fault);

#endif
