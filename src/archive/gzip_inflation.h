// A gzip's tar, inflated once by zlib as libarchive reads it, each member's
// trailer checked by that inflation. libarchive's own gzip reads a
// trailer without checking it; this reads the file the way it does
// otherwise: a member starts where it would start one (its header's own
// checksum not checked), bytes after a member that begin no whole header
// end the tar, and its messages are libarchive's.
#ifndef VALDOREN_ARCHIVE_GZIP_INFLATION_H
#define VALDOREN_ARCHIVE_GZIP_INFLATION_H

#include "archive/file_bytes.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

class GzipInflation {
public:
  explicit GzipInflation(FileBytes &file) : file_(file) {}
  ~GzipInflation();
  GzipInflation(const GzipInflation &) = delete;
  GzipInflation &operator=(const GzipInflation &) = delete;

  // Whether the archive begins with a gzip member's whole header, which is
  // then taken; otherwise the file is read again from its start. False,
  // with errno set, on a read that fails.
  bool begins(bool &gzip);

  // The next block of the tar, at most block_bytes, into `*block`: its
  // length, 0 at the end, -1 when the data is damaged (error() says how,
  // or is null where libarchive says nothing) or the file does not read.
  long next(const void **block);

  // What is wrong, after next() gave -1; null when nothing is said.
  const char *error() const { return error_; }
  // What is wrong with a member's trailer, or null.
  const char *fault() const { return fault_; }
  // Whether the file did not read (errno then says why).
  bool unread() const { return unread_; }

  // Inflates the rest, past where libarchive stopped (it may stop at the
  // tar's end, before the trailer), up to `limit` bytes inflated in all,
  // to check every trailer. False when the file does not read.
  bool drain(std::uint64_t limit);

private:
  enum class State { header, body, trailer, ended };
  enum class Header { more, whole, none };

  Header header_bytes();
  bool header_byte(unsigned char b);
  void next_field();
  bool start_member();
  bool failed(const char *why);
  bool inflate_some(std::size_t &produced);
  bool trailer_bytes();
  bool take_more();

  FileBytes &file_;
  State state_ = State::header;
  // Where a header stands: its bytes so far, its flags, and the bytes of a
  // field still to pass over (or the part of it that the header is in).
  enum class Part { fixed, extra_length, extra, name, comment, check, done };
  Part part_ = Part::fixed;
  std::size_t at_ = 0;
  unsigned flags_ = 0;
  std::size_t field_ = 0;
  unsigned char trailer_[8] = {};
  bool started_ = false;
  z_stream z_{};
  uLong crc_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t total_ = 0;
  const char *error_ = nullptr;
  const char *fault_ = nullptr;
  bool unread_ = false;
  unsigned char out_[block_bytes];
};

#endif
