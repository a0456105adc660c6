// The archive's bytes as the file gives them, a block at a time, to
// libarchive or to the gzip inflation. Each reading keeps its own place in
// the file, so that several may go on at once over the one descriptor.
#ifndef VALDOREN_ARCHIVE_FILE_BYTES_H
#define VALDOREN_ARCHIVE_FILE_BYTES_H

#include "archive/source.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// libarchive's own reads: larger blocks mean fewer system calls. A member's
// stream is refilled in pieces of this size too, and the gzip inflation
// hands the tar on in blocks of it.
constexpr std::size_t block_bytes = 65536;

struct FileBytes {
  const ArchiveReader::Source &source;
  std::unique_ptr<unsigned char[]> buffer{new unsigned char[block_bytes]};
  std::size_t at = 0;       // the next byte of the buffer to hand over
  std::size_t filled = 0;   // bytes in the buffer
  std::uint64_t offset = 0; // from the archive's start: the next read's
  // The archive's first bytes, for naming a compression not read here.
  unsigned char head[16] = {};
  std::size_t head_size = 0;

  explicit FileBytes(const ArchiveReader::Source &s) : source(s) {}

  std::size_t left() const { return filled - at; }
  // The next block in place of the buffer's bytes: false, with errno set,
  // when it does not read; none at the end.
  bool refill();
  // More bytes after those in the buffer, while it has room.
  bool append();
  // Back to the archive's first byte: a file only.
  void rewind() { offset = 0, at = filled = head_size = 0; }
  // The archive's length now, or -1.
  std::int64_t size() const;
};

#endif
