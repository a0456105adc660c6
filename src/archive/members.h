// A member's bytes: kept in memory as the listing reads them, or read from
// a reading of the archive of its own as its stream is read.
#ifndef VALDOREN_ARCHIVE_MEMBERS_H
#define VALDOREN_ARCHIVE_MEMBERS_H

#include "archive/reading.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

// A member kept in memory: the runs of bytes the archive holds, each where
// it lies in the member. What lies between them, and after the last up to
// the size the member declares, is a sparse member's hole: it reads as
// zeros and takes no memory.
struct ArchiveReader::Kept {
  struct Run {
    std::uint64_t at = 0;
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::uint64_t end() const { return at + size; }
  };
  std::vector<Run> runs;
  std::uint64_t size = 0; // the member's length, holes and all
  std::size_t held = 0;   // bytes of the runs together
};

// Reads the current member through: its bytes kept while they fit in
// `room`, which shrinks by what is kept, and null when they do not.
std::shared_ptr<ArchiveReader::Kept> keep_member(Reading &r, archive_entry *e,
                                                 const std::string &name,
                                                 std::size_t &room);

// The stream of a kept member, read where it lies.
std::unique_ptr<std::streambuf>
kept_member(std::shared_ptr<const ArchiveReader::Kept> kept);

// The stream of member `index` of the archive, named `name`, read from a
// reading of its own: damage or a limit met on the way stops the run from
// within that read.
std::unique_ptr<std::streambuf>
streamed_member(std::shared_ptr<ArchiveReader::Source> source,
                std::size_t index, const std::string &name);

// A stream that owns its buffer. Its reads let the buffer's Stop through,
// so no reader can take a damaged member for one that merely ends.
class MemberStream : public std::istream {
public:
  explicit MemberStream(std::unique_ptr<std::streambuf> buffer)
      : std::istream(buffer.get()), buffer_(std::move(buffer)) {
    exceptions(std::ios::badbit);
  }

private:
  std::unique_ptr<std::streambuf> buffer_;
};

#endif
