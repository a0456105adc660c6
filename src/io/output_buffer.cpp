/*
 * Gathers output bytes and writes them to a descriptor in blocks, keeping the first failure until
 * the next open(). Small writes collect in the put area, which drain() empties, while large ones
 * go past it through write_all(). attach_output() leads an ofstream here, and finish_output() has
 * to end the writing, since the last buffered bytes may go out, and fail, only then.
 */
#include "io/output_buffer.h"

#include "io/errors.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>

DescriptorBuffer::DescriptorBuffer(std::size_t size)
    : buffer_(new char[size]), size_(size) {
  setp(buffer_.get(), buffer_.get() + size_);
}

DescriptorBuffer::~DescriptorBuffer() {
  if (fd_ >= 0)
    platform::close(fd_);
}

bool DescriptorBuffer::open(int fd) {
  if (fd_ >= 0 && !close())
    return false;
  fd_ = platform::duplicate(fd);
  failed_ = false;
  failure_ = 0;
  setp(buffer_.get(), buffer_.get() + size_);
  return fd_ >= 0;
}

bool DescriptorBuffer::close() {
  if (fd_ < 0)
    return !failed_;
  drain();
  // Closing can fail by itself; that counts only when no write failed earlier, so the first cause
  // is kept.
  if (platform::close(fd_) != 0 && !failed_) {
    failed_ = true;
    failure_ = errno;
  }
  fd_ = -1;
  return !failed_;
}

bool DescriptorBuffer::write_all(const char *s, std::size_t n) {
  // After one failure nothing more is written, so a later success cannot hide the gap or replace
  // the first errno.
  if (failed_ || fd_ < 0)
    return false;
  // A write that gives no reason leaves failure() at 0.
  failed_ = !platform::write_all(fd_, s, n, 0);
  failure_ = failed_ ? errno : 0;
  return !failed_;
}

bool DescriptorBuffer::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  // Only the pointers move here, so the bytes are still in place for write_all(); if that fails,
  // they are dropped.
  setp(buffer_.get(), buffer_.get() + size_);
  return n == 0 || write_all(buffer_.get(), n);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!drain())
    return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorBuffer::xsputn(const char *s, std::streamsize n) {
  if (n <= 0)
    return 0;
  const std::size_t wanted = static_cast<std::size_t>(n);
  std::size_t room = static_cast<std::size_t>(epptr() - pptr());
  if (wanted <= room) {
    std::memcpy(pptr(), s, wanted);
    pbump(static_cast<int>(wanted));
    return n;
  }
  // The buffer is filled and written out; what would fill another whole
  // buffer goes straight to the file.
  std::memcpy(pptr(), s, room);
  pbump(static_cast<int>(room));
  if (!drain())
    return 0;
  std::size_t rest = wanted - room;
  s += room;
  // With size_ 8 and 3 bytes free, 20 bytes put 3 in the buffer and send 17 directly, whereas 9
  // leave 6 buffered.
  if (rest >= size_) {
    if (!write_all(s, rest))
      return static_cast<std::streamsize>(room);
    return n;
  }
  std::memcpy(pptr(), s, rest);
  pbump(static_cast<int>(rest));
  return n;
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

bool attach_output(std::ofstream &stream, DescriptorBuffer &buffer, int fd) {
  if (!buffer.open(fd))
    return false;
  // The stream's own filebuf stays closed; it writes through ours.
  stream.std::ios::rdbuf(&buffer);
  return true;
}

void detach_output(std::ofstream &stream, DescriptorBuffer &buffer) {
  // An ofstream's own rdbuf() still returns its filebuf while the stream writes through another
  // buffer.
  stream.std::ios::rdbuf(stream.rdbuf());
  buffer.close();
}

void finish_output(std::ofstream &stream, DescriptorBuffer &buffer,
                   const char *shown) {
  const bool written = buffer.close();
  detach_output(stream, buffer);
  if (written)
    return;
  if (buffer.failure() != 0)
    fatal(shown, "cannot write the image", buffer.failure());
  fatal(shown, "cannot write the image: write failed");
}
