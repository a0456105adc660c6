// What every reading of one archive shares: the open file, the limits, and
// what all the readings have decompressed so far.
#ifndef VALDOREN_ARCHIVE_SOURCE_H
#define VALDOREN_ARCHIVE_SOURCE_H

#include "archive/archive.h"

#include <cstdint>
#include <string>

struct ArchiveReader::Source {
  std::string path; // as messages name it
  Limits limits;
  int fd = -1;
  // A pipe, FIFO or device: read once, from where it stands, and never
  // again.
  bool stream = false;
  // Where the archive begins in the file: standard input may have been read
  // in part before it came to this program.
  std::uint64_t start = 0;
  // Bytes of content decompressed so far, by all readings.
  std::uint64_t content = 0;

  Source(std::string p, const Limits &l, int file, bool once)
      : path(std::move(p)), limits(l), fd(file), stream(once) {}
  ~Source();
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
};

namespace archive_text {

// "4 GiB", "16 MiB": a limit as the messages name it.
std::string size_text(std::uint64_t bytes);

std::string past_content_limit(const ArchiveReader::Source &source);

// A member larger than any module: its header said less.
std::string too_large(const std::string &name, std::uint64_t largest);

} // namespace archive_text

#endif
