/*
 * Turns a gzip file into the tar inside it, one block per call, as a state machine that goes from
 * header to body to trailer and back to header for a following member. Header and trailer bytes
 * are taken one at a time and the body goes through zlib, all from the one file buffer, so any
 * part may be split across reads. begins() must come first: it takes the first header or puts the
 * file back to its start. Damage or a failed read ends the machine for good.
 */
#include "archive/gzip_inflation.h"

#include <cstring>
#include <new>

namespace {

const char *const checksum_bent =
    "damaged archive: the gzip checksum does not match its data";
const char *const length_bent =
    "damaged archive: the gzip length does not match its data";
// libarchive's words for the same damage, so that a run tells it alike.
const char *const inflation_failed = "gzip decompression failed";
const char *const input_truncated = "truncated gzip input";

std::uint32_t le32(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

GzipInflation::~GzipInflation() {
  if (started_)
    inflateEnd(&z_);
}

bool GzipInflation::begins(bool &gzip) {
  gzip = false;
  bool refilled = false;
  for (;;) {
    const Header h = header_bytes();
    if (h == Header::whole) {
      gzip = true;
      return start_member();
    }
    // The bytes are no gzip header. Until the buffer is full, more are appended rather than
    // replacing what is there, so that the start can still be handed over again.
    if (h == Header::none)
      break;
    const std::size_t before = file_.filled;
    if (file_.filled < block_bytes) {
      if (!file_.append())
        return false;
      if (file_.filled == before)
        break;
    } else if (!file_.source.stream) {
      // A header longer than a block: read on, to start again after.
      if (!file_.refill())
        return false;
      refilled = true;
      if (file_.filled == 0)
        break;
    } else {
      // A stream cannot be read again: read as it comes.
      break;
    }
  }
  // After a refill the buffer no longer holds the archive's first bytes, so the file is read
  // again; otherwise stepping back within the buffer is enough, which also works for a stream.
  if (refilled)
    file_.rewind();
  else
    file_.at = 0;
  return true;
}

GzipInflation::Header GzipInflation::header_bytes() {
  // The place in the header lives in part_, at_ and field_, so a call after more bytes arrive
  // resumes where this one ran out.
  while (file_.left() > 0) {
    if (!header_byte(file_.buffer[file_.at++]))
      return Header::none;
    if (part_ == Part::done)
      return Header::whole;
  }
  return Header::more;
}

bool GzipInflation::header_byte(unsigned char b) {
  switch (part_) {
  case Part::fixed:
    ++at_;
    if (at_ <= 3) {
      static const unsigned char magic[] = {0x1f, 0x8b, 8};
      return b == magic[at_ - 1];
    }
    if (at_ == 4) {
      flags_ = b;
      return (b & 0xe0) == 0;
    }
    // Bytes 5 to 10 are passed over unread; the optional fields start after the tenth.
    if (at_ == 10)
      next_field();
    return true;
  case Part::extra_length:
    // Low byte first: 0x05 then 0x01 gives 5 + 256 = 261 bytes to pass over.
    field_ |= std::size_t{b} << (8 * at_);
    if (++at_ == 2) {
      // An empty field must be skipped here, because the countdown in Part::extra would wrap below
      // zero.
      if (field_ == 0)
        next_field();
      else
        part_ = Part::extra;
    }
    return true;
  case Part::extra:
    if (--field_ == 0)
      next_field();
    return true;
  case Part::name:
  case Part::comment:
    if (b == 0)
      next_field();
    return true;
  case Part::check:
    if (++at_ == 2)
      next_field();
    return true;
  case Part::done:
    return true;
  }
  return true;
}

// The header's next optional field, each taken once, or its end.
void GzipInflation::next_field() {
  at_ = 0;
  field_ = 0;
  const std::pair<unsigned, Part> fields[] = {{4u, Part::extra_length},
                                              {8u, Part::name},
                                              {16u, Part::comment},
                                              {2u, Part::check}};
  for (const auto &f : fields)
    if (flags_ & f.first) {
      // Clearing the flag makes the next call find the following field: flags of 0x0c lead to the
      // extra length, then the name, then done.
      flags_ &= ~f.first;
      part_ = f.second;
      return;
    }
  part_ = Part::done;
}

bool GzipInflation::start_member() {
  if (!started_) {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits select raw deflate: the header is already taken, and zlib then leaves
    // the trailer, checksum and length to this class.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
      throw std::bad_alloc();
    started_ = true;
  } else if (inflateReset(&z_) != Z_OK) {
    throw std::bad_alloc();
  }
  crc_ = crc32(0, nullptr, 0);
  length_ = 0;
  state_ = State::body;
  return true;
}

bool GzipInflation::failed(const char *why) {
  error_ = why;
  state_ = State::ended;
  return false;
}

// More of the file into the buffer once it is all taken: false when it
// does not read.
bool GzipInflation::take_more() {
  // At the end of the file this still returns true with nothing left, so callers test left() to
  // tell the end from a failed read.
  if (file_.left() > 0)
    return true;
  if (file_.refill())
    return true;
  unread_ = true;
  state_ = State::ended;
  return false;
}

long GzipInflation::next(const void **block) {
  std::size_t produced = 0;
  // One block may join the output of several members. On a failure the bytes gathered in this call
  // are not handed over.
  while (produced < block_bytes && state_ != State::ended) {
    if (state_ == State::header) {
      const Header h = header_bytes();
      if (h == Header::more) {
        if (!take_more())
          return -1;
        // Bytes after a member that end before a whole header end the tar.
        if (file_.left() == 0)
          state_ = State::ended;
      } else if (h == Header::none) {
        state_ = State::ended;
      } else {
        start_member();
      }
    } else if (state_ == State::body) {
      if (!inflate_some(produced))
        return -1;
    } else if (!trailer_bytes()) {
      return -1;
    }
  }
  *block = out_;
  return static_cast<long>(produced);
}

bool GzipInflation::inflate_some(std::size_t &produced) {
  if (!take_more())
    return false;
  if (file_.left() == 0)
    return failed(input_truncated);
  const std::size_t given = file_.left();
  const std::size_t room = block_bytes - produced;
  z_.next_in = file_.buffer.get() + file_.at;
  z_.avail_in = static_cast<uInt>(given);
  z_.next_out = out_ + produced;
  z_.avail_out = static_cast<uInt>(room);
  const int got = inflate(&z_, Z_NO_FLUSH);
  const std::size_t out = room - z_.avail_out;
  crc_ = crc32(crc_, out_ + produced, static_cast<uInt>(out));
  length_ += out;
  total_ += out;
  produced += out;
  // zlib may stop short of the input given; what it leaves, such as the trailer, stays in the
  // buffer for the next state.
  file_.at += given - z_.avail_in;
  if (got == Z_STREAM_END) {
    state_ = State::trailer;
    at_ = 0;
    return true;
  }
  if (got == Z_OK)
    return true;
  return failed(inflation_failed);
}

bool GzipInflation::trailer_bytes() {
  while (at_ < sizeof trailer_) {
    if (!take_more())
      return false;
    // A trailer cut short: libarchive stops there without a word.
    if (file_.left() == 0)
      return failed(nullptr);
    trailer_[at_++] = file_.buffer[file_.at++];
  }
  // The stored length is compared modulo 2^32: a member of 4294967301 bytes must store 5.
  if (le32(trailer_) != static_cast<std::uint32_t>(crc_))
    fault_ = checksum_bent;
  else if (le32(trailer_ + 4) != static_cast<std::uint32_t>(length_))
    fault_ = length_bent;
  if (fault_)
    return failed(fault_);
  // Another member may follow.
  state_ = State::header;
  part_ = Part::fixed;
  at_ = 0;
  flags_ = 0;
  return true;
}

bool GzipInflation::drain(std::uint64_t limit) {
  // The blocks are discarded, as only the trailer checks matter here. The limit is tested between
  // blocks, so the total may pass it by up to one block. Damage also ends the loop but still
  // returns true; fault() reports a bad trailer.
  while (state_ != State::ended && total_ <= limit) {
    const void *block = nullptr;
    const long n = next(&block);
    if (n <= 0)
      break;
  }
  return !unread_;
}
