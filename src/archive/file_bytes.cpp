/*
 * Fills a FileBytes buffer from the archive's descriptor, trying again when a read is interrupted
 * or has no bytes ready. A file is read at an explicit position, a stream from wherever it stands.
 * Refilling is appending to an emptied buffer, so both advance the offset and both show the end as
 * a success that adds no bytes.
 */
#include "archive/file_bytes.h"

#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>

namespace {

// Up to `n` bytes into `into`: -1, with errno set, when they do not read.
ssize_t read_into(const ArchiveReader::Source &source, std::uint64_t offset,
                  unsigned char *into, std::size_t n) {
  char *const bytes = reinterpret_cast<char *>(into);
  for (;;) {
    const ssize_t got =
        source.stream
            ? platform::read_some(source.fd, bytes, n)
            : platform::read_at(source.fd, bytes, n, source.start + offset);
    if (got >= 0)
      return got;
    // Standard input may have been left non-blocking by whoever shares
    // it: wait for its bytes.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      platform::wait_readable(source.fd);
    else if (errno != EINTR)
      return -1;
  }
}

} // namespace

bool FileBytes::append() {
  const ssize_t n =
      read_into(source, offset, buffer.get() + filled, block_bytes - filled);
  if (n < 0)
    return false;
  const auto got = static_cast<std::size_t>(n);
  // Short reads may deliver the head in parts: after a first read of 10 bytes, the next one gives
  // it only 6 more.
  if (offset < sizeof head) {
    const std::size_t wanted = sizeof head - head_size;
    const std::size_t taken = got < wanted ? got : wanted;
    std::memcpy(head + head_size, buffer.get() + filled, taken);
    head_size += taken;
  }
  offset += got;
  filled += got;
  return true;
}

bool FileBytes::refill() {
  at = filled = 0;
  return append();
}

std::int64_t FileBytes::size() const {
  platform::FileStatus info;
  if (!platform::status_of(source.fd, info))
    return -1;
  // A file now shorter than the archive's start counts as empty, since the unsigned difference
  // would wrap.
  const std::uint64_t whole = info.size;
  return static_cast<std::int64_t>(whole > source.start ? whole - source.start
                                                        : 0);
}
