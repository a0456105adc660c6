#include "archive/archive.h"

#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <archive.h>
#include <archive_entry.h>
#ifdef VALDOREN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <streambuf>
#include <unistd.h>
#include <unordered_map>

namespace {

// Bytes held whole in memory.
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;

  bool holds(const void *p, std::size_t n) const {
    const char *c = static_cast<const char *>(p);
    return size > 0 && c >= data.get() && n <= size &&
           static_cast<std::size_t>(c - data.get()) <= size - n;
  }
};

} // namespace

struct ArchiveReader::Source {
  std::string path; // as messages name it
  Limits limits;
  int fd = -1;
  // A pipe, FIFO or device: read once, from where it stands, and never
  // again.
  bool stream = false;
  // Bytes of content decompressed so far, by all readings.
  std::uint64_t content = 0;
  // The archive's bytes, when they are read from memory instead of `fd`:
  // the file read whole, or, when `inflated`, the tar inside its gzip.
  std::shared_ptr<const Bytes> memory;
  bool inflated = false;

  Source(std::string p, const Limits &l, int file, bool once)
      : path(std::move(p)), limits(l), fd(file), stream(once) {}
  ~Source() {
    if (fd >= 0)
      platform::close(fd);
  }
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
};

struct ArchiveReader::Kept {
  std::unique_ptr<char[]> data;
  std::size_t size = 0; // bytes of the member so far
  std::size_t capacity = 0;
  // A member read where it lies in the archive's memory, which this holds:
  // its bytes are not copied.
  std::shared_ptr<const Bytes> place;
  const char *in_place = nullptr;

  const char *bytes() const { return place ? in_place : data.get(); }

  // Room for `end` bytes, `end` at most `room`: the memory never grows
  // past it.
  void reserve(std::size_t end, std::size_t room) {
    if (end <= capacity)
      return;
    const std::size_t grown = 2 * capacity > end ? 2 * capacity : end;
    capacity = grown < room ? grown : room;
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (size > 0)
      std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
  }
  // `n` bytes at `at`, within the room reserved; a gap before them is a
  // sparse member's hole, of zeros.
  void write(std::size_t at, const char *bytes, std::size_t n) {
    extend(at);
    // A block may be empty, and then without an address.
    if (n > 0)
      std::memcpy(data.get() + at, bytes, n);
    size = at + n > size ? at + n : size;
  }
  // Zeros to `end`, within the room reserved.
  void extend(std::size_t end) {
    if (end > size) {
      std::memset(data.get() + size, 0, end - size);
      size = end;
    }
  }
};

namespace {

using Source = ArchiveReader::Source;
using Kept = ArchiveReader::Kept;

// libarchive takes a zip member's time through mktime, and glibc, with TZ
// unset, looks at /etc/localtime again at every call: two system calls a
// member, 0.06 to 0.14 ms for a transfer of 19 members. Named, the same zone
// is read once. Named before main, while no other thread reads the
// environment.
#ifndef _WIN32
struct ZoneNamed {
  ZoneNamed() {
    if (!std::getenv("TZ"))
      ::setenv("TZ", ":/etc/localtime", 0);
  }
} zone_named;
#endif

// libarchive's own reads: larger blocks mean fewer system calls. A member's
// stream is refilled in pieces of this size too.
constexpr std::size_t block_bytes = 65536;

// libarchive's reason on one line: some of its messages end in a newline.
std::string reason(archive *a) {
  const char *s = archive_error_string(a);
  std::string r = s ? s : "unknown fault";
  for (char &c : r)
    if (c == '\n' || c == '\r')
      c = ' ';
  while (!r.empty() && r.back() == ' ')
    r.pop_back();
  return r;
}

// "4 GiB", "16 MiB": a limit as the messages name it.
std::string size_text(std::uint64_t bytes) {
  const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t u = 0;
  while (u + 1 < sizeof units / sizeof *units && bytes >= 1024 &&
         bytes % 1024 == 0) {
    bytes /= 1024;
    ++u;
  }
  return std::to_string(bytes) + " " + units[u];
}

std::string past_content_limit(const Source &source) {
  return "more than " + size_text(source.limits.content) +
         " of content after decompression, the most this program reads "
         "from one archive";
}

// A compressed stream is handed to libarchive in slices this long, so that
// the bytes it decompresses are counted often enough: one slice of bzip2
// can stand for hundreds of megabytes.
constexpr std::size_t compressed_slice = 512;

const char *const gzip_checksum_bent =
    "damaged archive: the gzip checksum does not match its data";
const char *const gzip_length_bent =
    "damaged archive: the gzip length does not match its data";

// libarchive's gzip reads a member's trailer without checking it: the
// compressed bytes read for it are inflated a second time here, by zlib,
// and each member's checksum and length compared with its trailer. A member
// starts where libarchive would start one (its header as libarchive reads
// it: the header's own checksum is not checked), and bytes after the last
// member, which libarchive takes for the end, end the check too. What else
// is wrong with the data is libarchive's to tell: the check then stops.
class GzipCheck {
public:
  GzipCheck() = default;
  ~GzipCheck() {
    if (started_)
      inflateEnd(&z_);
  }
  GzipCheck(const GzipCheck &) = delete;
  GzipCheck &operator=(const GzipCheck &) = delete;

  void feed(const unsigned char *p, std::size_t n) {
    while (n > 0 && state_ != State::ended) {
      std::size_t used = 1;
      if (state_ == State::body) {
        used = inflated(p, n);
        // zlib takes no byte only where it cannot go on.
        if (used == 0 && state_ == State::body)
          state_ = State::ended;
      } else {
        header_byte(*p);
      }
      p += used;
      n -= used;
    }
  }
  // Whether the check wants more bytes: within a member, or after one,
  // where another may begin.
  bool open() const { return state_ != State::ended; }
  // What is wrong with the trailer of a member, or null.
  const char *fault() const { return fault_; }
  // Bytes inflated so far.
  std::uint64_t total() const { return total_; }

private:
  enum class State {
    magic,
    fixed,
    extra_length,
    extra,
    name,
    comment,
    header_check,
    body,
    trailer,
    ended
  };

  void header_byte(unsigned char b) {
    ++at_;
    switch (state_) {
    case State::magic: {
      static const unsigned char magic[] = {0x1f, 0x8b, 8};
      if (b != magic[at_ - 1])
        state_ = State::ended;
      else if (at_ == 3)
        state_ = State::fixed;
      return;
    }
    case State::fixed:
      if (at_ == 4) {
        flags_ = b;
        if (flags_ & 0xe0)
          state_ = State::ended;
      } else if (at_ == 10) {
        next_field();
      }
      return;
    case State::extra_length:
      extra_ = at_ == 11 ? b : extra_ | std::size_t{b} << 8;
      if (at_ == 12) {
        if (extra_ == 0) {
          flags_ &= ~4u;
          next_field();
        } else {
          state_ = State::extra;
        }
      }
      return;
    case State::extra:
      if (--extra_ == 0) {
        flags_ &= ~4u;
        next_field();
      }
      return;
    case State::name:
    case State::comment:
      if (b == 0) {
        flags_ &= state_ == State::name ? ~8u : ~16u;
        next_field();
      }
      return;
    case State::header_check:
      if (--extra_ == 0) {
        flags_ &= ~2u;
        next_field();
      }
      return;
    case State::trailer:
      trailer_[at_ - 1] = b;
      if (at_ == 8)
        compare();
      return;
    case State::body:
    case State::ended:
      return;
    }
  }

  // The header's next optional field, or the deflated data.
  void next_field() {
    if (flags_ & 4) {
      state_ = State::extra_length;
    } else if (flags_ & 8) {
      state_ = State::name;
    } else if (flags_ & 16) {
      state_ = State::comment;
    } else if (flags_ & 2) {
      state_ = State::header_check;
      extra_ = 2;
    } else {
      start();
    }
  }

  void start() {
    if (!started_) {
      std::memset(&z_, 0, sizeof z_);
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
      started_ = true;
    } else if (inflateReset(&z_) != Z_OK) {
      state_ = State::ended;
      return;
    }
    crc_ = crc32(0, nullptr, 0);
    length_ = 0;
    state_ = State::body;
  }

  std::size_t inflated(const unsigned char *p, std::size_t n) {
    const std::size_t given = n < 65536 ? n : 65536;
    z_.next_in = const_cast<Bytef *>(p);
    z_.avail_in = static_cast<uInt>(given);
    for (;;) {
      z_.next_out = scratch_;
      z_.avail_out = sizeof scratch_;
      const int got = inflate(&z_, Z_NO_FLUSH);
      const auto out = static_cast<uInt>(sizeof scratch_ - z_.avail_out);
      crc_ = crc32(crc_, scratch_, out);
      length_ += out;
      total_ += out;
      if (got == Z_STREAM_END) {
        state_ = State::trailer;
        at_ = 0;
        break;
      }
      if (got != Z_OK && got != Z_BUF_ERROR) {
        state_ = State::ended;
        break;
      }
      if (z_.avail_in == 0 && z_.avail_out != 0)
        break;
    }
    return given - z_.avail_in;
  }

  void compare() {
    const auto word = [this](std::size_t i) {
      return static_cast<std::uint32_t>(trailer_[i]) |
             static_cast<std::uint32_t>(trailer_[i + 1]) << 8 |
             static_cast<std::uint32_t>(trailer_[i + 2]) << 16 |
             static_cast<std::uint32_t>(trailer_[i + 3]) << 24;
    };
    if (word(0) != static_cast<std::uint32_t>(crc_)) {
      fault_ = gzip_checksum_bent;
      state_ = State::ended;
    } else if (word(4) != static_cast<std::uint32_t>(length_)) {
      fault_ = gzip_length_bent;
      state_ = State::ended;
    } else {
      state_ = State::magic; // another member may follow
      at_ = 0;
    }
  }

  State state_ = State::magic;
  std::size_t at_ = 0; // bytes of the header or trailer so far
  unsigned flags_ = 0;
  std::size_t extra_ = 0; // bytes of a field still to pass over
  unsigned char trailer_[8] = {};
  bool started_ = false;
  z_stream z_{};
  uLong crc_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t total_ = 0;
  const char *fault_ = nullptr;
  unsigned char scratch_[16384];
};

// One reading of the archive through libarchive, with its own callbacks:
// they count what the decompression has given so far and stop it past the
// limit. Each reading keeps its own place in the file, so that several may
// go on at once over the one descriptor.
struct Reading {
  archive *a = archive_read_new();
  Source &source;
  std::unique_ptr<char[]> buffer{new char[block_bytes]};
  std::size_t at = 0;       // the next byte of the buffer to hand over
  std::size_t filled = 0;   // bytes in the buffer
  std::uint64_t offset = 0; // where in the file the next read starts
  std::uint64_t counted = 0;
  bool over = false; // the limit was passed
  // The archive's first bytes, for naming a compression not read here.
  unsigned char head[16] = {};
  std::size_t head_size = 0;
  // Every byte handed to libarchive, in order, when the archive is a gzip.
  GzipCheck gzip;

  explicit Reading(Source &s) : source(s) {}
  ~Reading() { archive_read_free(a); }
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;

  // False once the readings have gone past the limit.
  bool add(std::uint64_t bytes) {
    source.content += bytes;
    if (source.content > source.limits.content)
      over = true;
    return !over;
  }
  // Counts the decompressed stream consumed since the last call. A tar
  // inflated beforehand counts as it is consumed, as it would through
  // libarchive's gzip.
  bool count() {
    if (over)
      return false;
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE || source.inflated) {
      const la_int64_t at_now = archive_filter_bytes(a, 0);
      const std::uint64_t now =
          at_now > 0 ? static_cast<std::uint64_t>(at_now) : 0;
      if (now > counted)
        add(now - counted);
      counted = now > counted ? now : counted;
    }
    return !over;
  }
  // Counts member bytes the format itself decompressed (a zip's).
  bool count_member_bytes(std::size_t bytes) {
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
      add(bytes);
    return !over;
  }
  // What a failed call of libarchive's means: past the limit, or damage.
  std::string failure(const std::string &member = "") {
    if (over)
      return past_content_limit(source);
    return "damaged archive: " +
           (member.empty() ? "" : "member " + member + ": ") + reason(a);
  }
  // Stops the listing on what libarchive found. A tar inflated beforehand
  // is listed again the usual way instead, so that what is told of it is
  // what is always told.
  [[noreturn]] void fail(const std::string &what);
};

// The listing of an inflated tar gave up: the archive is read again the
// usual way.
struct Fallback {};

void Reading::fail(const std::string &what) {
  if (source.inflated)
    throw Fallback();
  fatal(source.path, what);
}

// The first bytes of a reading, kept for naming a compression.
void keep_head(Reading &r, const char *bytes, std::size_t n) {
  if (r.offset < sizeof r.head) {
    const std::size_t wanted = sizeof r.head - r.head_size;
    std::memcpy(r.head + r.head_size, bytes, n < wanted ? n : wanted);
    r.head_size += n < wanted ? n : wanted;
  }
}

// A block from the archive's memory. The first is no longer than one read
// from the file would be, and the compressed data comes in slices, as
// from the file; the rest of a stream that is not compressed comes whole,
// so that its members are read where they lie. An inflated tar comes
// whole at once: it is taken only if libarchive finds nothing compressed
// in it.
la_ssize_t memory_block(Reading &r, const void **block) {
  const Bytes &m = *r.source.memory;
  if (r.offset >= m.size) {
    *block = nullptr;
    return 0;
  }
  std::size_t n = static_cast<std::size_t>(m.size - r.offset);
  if (!r.source.inflated) {
    if (r.offset == 0 && n > block_bytes)
      n = block_bytes;
    if (archive_filter_code(r.a, 0) != ARCHIVE_FILTER_NONE &&
        n > compressed_slice)
      n = compressed_slice;
  }
  const char *at = m.data.get() + r.offset;
  keep_head(r, at, n);
  if (!r.source.inflated)
    r.gzip.feed(reinterpret_cast<const unsigned char *>(at), n);
  r.offset += n;
  *block = at;
  return static_cast<la_ssize_t>(n);
}

// The next block of the file into the reading's buffer: false, with errno
// set, when it does not read.
bool refill(Reading &r) {
  ssize_t n;
  for (;;) {
    n = r.source.stream
            ? platform::read_some(r.source.fd, r.buffer.get(), block_bytes)
            : platform::read_at(r.source.fd, r.buffer.get(), block_bytes,
                                r.offset);
    if (n >= 0)
      break;
    // Standard input may have been left non-blocking by whoever shares
    // it: wait for its bytes.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      platform::wait_readable(r.source.fd);
    else if (errno != EINTR)
      return false;
  }
  keep_head(r, r.buffer.get(), static_cast<std::size_t>(n));
  // Checked as read, a block at a time, not in the slices handed to
  // libarchive: libarchive takes every byte read, in order, as a gzip's
  // bytes are never skipped.
  r.gzip.feed(reinterpret_cast<const unsigned char *>(r.buffer.get()),
              static_cast<std::size_t>(n));
  r.offset += static_cast<std::uint64_t>(n);
  r.at = 0;
  r.filled = static_cast<std::size_t>(n);
  return true;
}

la_ssize_t read_block(archive *a, void *data, const void **block) {
  Reading &r = *static_cast<Reading *>(data);
  if (!r.count()) {
    archive_set_error(a, EFBIG, "%s", past_content_limit(r.source).c_str());
    return ARCHIVE_FATAL;
  }
  if (r.source.memory)
    return memory_block(r, block);
  if (r.at == r.filled && !refill(r)) {
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return ARCHIVE_FATAL;
  }
  std::size_t n = r.filled - r.at;
  if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE && n > compressed_slice)
    n = compressed_slice;
  *block = r.buffer.get() + r.at;
  r.at += n;
  return static_cast<la_ssize_t>(n);
}

// The rest of a gzip's bytes, past where libarchive stopped (it may stop at
// the tar's end, before the trailer), through the check alone, up to the
// content limit. False when the file does not read.
bool drain(Reading &r) {
  const Source &source = r.source;
  while (r.gzip.open() && r.gzip.total() <= source.limits.content) {
    if (source.memory) {
      const Bytes &m = *source.memory;
      if (source.inflated || r.offset >= m.size)
        return true;
      const std::size_t n = std::min<std::size_t>(
          block_bytes, static_cast<std::size_t>(m.size - r.offset));
      r.gzip.feed(
          reinterpret_cast<const unsigned char *>(m.data.get() + r.offset), n);
      r.offset += n;
      continue;
    }
    // Bytes read are checked already.
    if (!refill(r))
      return false;
    if (r.filled == 0)
      return true;
  }
  return true;
}

// The archive's length now, or -1.
la_int64_t file_size(const Reading &r) {
  if (r.source.memory)
    return static_cast<la_int64_t>(r.source.memory->size);
  platform::FileStatus info;
  if (!platform::status_of(r.source.fd, info))
    return -1;
  return static_cast<la_int64_t>(info.size);
}

// Passes over bytes of an uncompressed archive without reading them.
la_int64_t skip_bytes(archive *, void *data, la_int64_t request) {
  Reading &r = *static_cast<Reading *>(data);
  const auto wanted = static_cast<std::uint64_t>(request);
  const std::uint64_t buffered = r.filled - r.at;
  if (wanted <= buffered) {
    r.at += static_cast<std::size_t>(wanted);
    return request;
  }
  const la_int64_t size = file_size(r);
  if (size < 0) {
    // Read instead.
    r.at += static_cast<std::size_t>(buffered);
    return static_cast<la_int64_t>(buffered);
  }
  // Not past the end, where a read would find nothing anyway.
  const auto end = static_cast<std::uint64_t>(size);
  const std::uint64_t left = end > r.offset ? end - r.offset : 0;
  const std::uint64_t beyond =
      wanted - buffered < left ? wanted - buffered : left;
  r.offset += beyond;
  r.at = r.filled = 0;
  return static_cast<la_int64_t>(buffered + beyond);
}

// As lseek on a descriptor of the reading's own: from the place past the
// bytes read.
la_int64_t seek_to(archive *, void *data, la_int64_t offset, int whence) {
  Reading &r = *static_cast<Reading *>(data);
  la_int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<la_int64_t>(r.offset);
  else if (whence == SEEK_END)
    base = file_size(r);
  else if (whence != SEEK_SET)
    return ARCHIVE_FATAL;
  if (base < 0 || offset < -base)
    return ARCHIVE_FATAL;
  r.offset = static_cast<std::uint64_t>(base + offset);
  r.at = r.filled = 0;
  return static_cast<la_int64_t>(r.offset);
}

// The compressions libarchive may read, and how each file begins.
struct Compression {
  const char *name;
  int (*support)(archive *);
  const char *magic;
  std::size_t magic_size;
};

const Compression compressions[] = {
    {"gzip", archive_read_support_filter_gzip, "\x1f\x8b", 2},
    {"bzip2", archive_read_support_filter_bzip2, "BZh", 3},
    {"xz", archive_read_support_filter_xz,
     "\xfd"
     "7zXZ\0",
     6},
    {"lzma", archive_read_support_filter_lzma, "\x5d\0\0", 3},
    {"lzip", archive_read_support_filter_lzip, "LZIP", 4},
    {"compress", archive_read_support_filter_compress, "\x1f\x9d", 2},
    {"zstd", archive_read_support_filter_zstd, "\x28\xb5\x2f\xfd", 4},
    {"lz4", archive_read_support_filter_lz4, "\x04\x22\x4d\x18", 4},
    {"lzop", archive_read_support_filter_lzop, "\x89LZO\0\r\n\x1a\n", 9},
    {"lrzip", archive_read_support_filter_lrzip, "LRZI", 4},
    {"grzip", archive_read_support_filter_grzip, "GRZipII", 7},
};
constexpr std::size_t compression_count =
    sizeof compressions / sizeof *compressions;

// Which compressions this libarchive reads by itself. One it would hand to
// an outside program (it says so with a warning) is not taken: the program
// runs nothing but itself.
struct Builtin {
  bool has[compression_count] = {};
  Builtin() {
    for (std::size_t i = 0; i < compression_count; ++i) {
      archive *a = archive_read_new();
      if (!a)
        throw std::bad_alloc();
      has[i] = compressions[i].support(a) == ARCHIVE_OK;
      archive_read_free(a);
    }
  }
};

const Builtin &builtin() {
  static const Builtin b;
  return b;
}

// The compression a file that reads as no archive begins with, when this
// libarchive cannot read it; null otherwise.
const char *unsupported_compression(const Reading &r) {
  for (std::size_t i = 0; i < compression_count; ++i) {
    const Compression &c = compressions[i];
    if (!builtin().has[i] && r.head_size >= c.magic_size &&
        std::memcmp(r.head, c.magic, c.magic_size) == 0)
      return c.name;
  }
  return nullptr;
}

// Tar and zip, as SDTS transfers come, in every compression this
// libarchive reads by itself: a file of any other kind is no archive here.
// A stream has no seek, so a zip is read by its local headers alone.
bool open_archive(Reading &r) {
  if (!r.a)
    throw std::bad_alloc();
  archive_read_support_format_tar(r.a);
  archive_read_support_format_zip(r.a);
  for (std::size_t i = 0; i < compression_count; ++i)
    if (builtin().has[i])
      compressions[i].support(r.a);
  archive_read_set_callback_data(r.a, &r);
  archive_read_set_read_callback(r.a, read_block);
  if (!r.source.stream) {
    archive_read_set_skip_callback(r.a, skip_bytes);
    // Through libarchive's gzip there is no seeking, so an inflated tar
    // has none either.
    if (!r.source.inflated)
      archive_read_set_seek_callback(r.a, seek_to);
  }
  return archive_read_open1(r.a) == ARCHIVE_OK;
}

// Neither a compression nor a format recognised in a file that reads:
// some other kind of file. A compressed file whose content is no archive is
// a damaged archive.
bool unrecognised(archive *a) {
  return archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE &&
         archive_format(a) == 0;
}

std::string member_name(archive_entry *e) {
  const char *n = archive_entry_pathname(e);
  return n ? n : "";
}

std::string too_large(const std::string &name, std::uint64_t largest) {
  return "member " + name + " holds more than any module (" +
         std::to_string(largest) + " bytes)";
}

// Reads the current member through: its bytes kept while they fit in
// `room`, which shrinks by what is kept, and null when they do not. The
// blocks are libarchive's own, copied where they belong into memory that is
// not cleared first: only a gap in a sparse member is, and it reads as
// zeros, to the size the member declares. A member that comes whole in one
// block of the archive's memory is kept where it lies, not copied: the real
// transfer's .tar.gz is 0.26 ms sooner so.
std::shared_ptr<Kept> read_through(Reading &r, archive_entry *e,
                                   const std::string &name, std::size_t &room) {
  const Source &source = r.source;
  const bool sized = archive_entry_size_is_set(e) != 0;
  const auto declared =
      sized ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
  std::shared_ptr<Kept> kept;
  // A stream's room is large: memory grows with the bytes that come, not
  // with what a header declares.
  const std::size_t first = static_cast<std::size_t>(
      declared < source.limits.budget ? declared : source.limits.budget);
  if (declared <= room) {
    kept = std::make_shared<Kept>();
    // From memory, the member may not need any of its own.
    if (!source.memory) {
      kept->capacity = first;
      kept->data.reset(new char[kept->capacity]);
    }
  }
  for (;;) {
    const void *block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int got = archive_read_data_block(r.a, &block, &size, &offset);
    if (got == ARCHIVE_EOF)
      break;
    // A warning is damage too: a zip member whose checksum fails.
    if (got != ARCHIVE_OK || !r.count_member_bytes(size) || !r.count())
      r.fail(r.failure(name));
    const auto at = static_cast<std::uint64_t>(offset);
    if (at > source.limits.largest_member ||
        size > source.limits.largest_member - at)
      fatal(source.path, too_large(name, source.limits.largest_member));
    if (!kept || (kept->place && size == 0 && at <= kept->size))
      continue;
    if (kept->size == 0 && !kept->place && at == 0 && sized && size > 0 &&
        size == declared && source.memory &&
        source.memory->holds(block, size)) {
      kept->place = source.memory;
      kept->in_place = static_cast<const char *>(block);
      kept->size = size;
      continue;
    }
    if (!kept->data) {
      // Not in one block after all: copied.
      kept->capacity = kept->size > first ? kept->size : first;
      kept->data.reset(new char[kept->capacity]);
      if (kept->place)
        std::memcpy(kept->data.get(), kept->in_place, kept->size);
      kept->place.reset();
      kept->in_place = nullptr;
    }
    if (at > room || size > room - at) {
      kept.reset();
      continue;
    }
    const auto from = static_cast<std::size_t>(at);
    kept->reserve(from + size, room);
    kept->write(from, static_cast<const char *>(block), size);
  }
  if (kept && !kept->place) {
    if (!kept->data) {
      kept->capacity = first;
      kept->data.reset(new char[first]);
    }
    kept->reserve(static_cast<std::size_t>(declared), room);
    kept->extend(static_cast<std::size_t>(declared));
  }
  if (kept)
    room -= kept->size;
  return kept;
}

// Neither a tar nor a zip. A file given alone may still be a module of a
// transfer, the caller's to find; a stream is consumed, and can have been
// meant only as an archive.
std::unique_ptr<ArchiveReader> no_archive(const Reading &r) {
  if (const char *name = unsupported_compression(r))
    fatal(r.source.path,
          std::string(name) + " is not supported by this libarchive");
  if (r.source.stream)
    fatal(r.source.path,
          r.head_size == 0
              ? "empty, where a tar or zip archive was to come"
              : "not a tar or zip archive, the only thing read from a pipe "
                "or other stream");
  return nullptr;
}

std::string past_streamed(const std::string &name,
                          const ArchiveReader::Limits &limits) {
  return "member " + name + ": more than " + size_text(limits.streamed) +
         " of modules from a stream, the most this program keeps in memory; "
         "give the archive as a file";
}

// A kept member: its bytes, read in place.
class KeptMember : public std::streambuf {
public:
  explicit KeptMember(std::shared_ptr<Kept> kept) : kept_(std::move(kept)) {
    // Read only: the stream never writes into its buffer.
    char *const start = const_cast<char *>(kept_->bytes());
    setg(start, start, start + kept_->size);
  }

private:
  std::shared_ptr<Kept> kept_;
};

// Any other member: read from a reading of the archive of its own, a block
// at a time as the stream asks for it. Each block is filled whole (but the
// last), so the first one holds the member's first bytes and the stream
// may step back within them.
class StreamedMember : public std::streambuf {
public:
  StreamedMember(std::shared_ptr<Source> source, std::size_t index,
                 std::string name)
      : source_(std::move(source)), reading_(*source_), name_(std::move(name)),
        buffer_(new char[block_bytes]) {
    if (!open_archive(reading_))
      fatal(source_->path, reading_.failure());
    archive_entry *e = nullptr;
    for (std::size_t i = 0; i <= index; ++i)
      if (archive_read_next_header(reading_.a, &e) < ARCHIVE_WARN ||
          !reading_.count())
        fatal(source_->path, reading_.failure());
    if (member_name(e) != name_)
      fatal(source_->path,
            "damaged archive: the archive changed while it was read");
    setg(buffer_.get(), buffer_.get(), buffer_.get());
  }

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    std::size_t have = 0;
    while (!ended_ && have < block_bytes) {
      const la_ssize_t got = archive_read_data(reading_.a, buffer_.get() + have,
                                               block_bytes - have);
      if (reading_.gzip.fault())
        fatal(source_->path, reading_.gzip.fault());
      if (got < 0 ||
          !reading_.count_member_bytes(static_cast<std::size_t>(got)) ||
          !reading_.count())
        fatal(source_->path, reading_.failure(name_));
      total_ += static_cast<std::uint64_t>(got);
      if (total_ > source_->limits.largest_member)
        fatal(source_->path, too_large(name_, source_->limits.largest_member));
      have += static_cast<std::size_t>(got);
      ended_ = got == 0;
    }
    setg(buffer_.get(), buffer_.get(), buffer_.get() + have);
    return have > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

private:
  std::shared_ptr<Source> source_; // outlives the reading
  Reading reading_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t total_ = 0;
  bool ended_ = false;
};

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

} // namespace

namespace {

// The descriptor to read the archive at `path` from ("-": standard input),
// and whether it is a stream; -1 when it does not open or is a folder.
int open_input(const std::string &path, const std::string &shown,
               bool &stream) {
  int fd;
  if (path == "-") {
    fd = platform::duplicate(STDIN_FILENO);
  } else {
    // Without waiting: a FIFO put in a file's place would block the open.
    fd = platform::open_for_reading(path.c_str());
  }
  if (fd < 0)
    return -1;
  platform::FileStatus info;
  if (!platform::status_of(fd, info) ||
      info.kind == platform::FileStatus::Kind::folder) {
    platform::close(fd);
    return -1;
  }
  stream = info.kind != platform::FileStatus::Kind::regular;
  if (stream && ::isatty(fd)) {
    platform::close(fd);
    fatal(shown, "is a terminal; give the archive on a pipe or as a file");
  }
  if (path != "-" && info.kind == platform::FileStatus::Kind::fifo) {
    // A FIFO opened without waiting may have no writer yet, and would read
    // as empty: opened again, it waits for one, as cat would.
    const int waiting = platform::open_waiting_for_writer(path.c_str());
    platform::FileStatus again;
    const bool same = waiting >= 0 && platform::status_of(waiting, again) &&
                      platform::same_file(again, info);
    platform::close(fd);
    if (!same) {
      if (waiting >= 0)
        platform::close(waiting);
      fatal(shown, "the FIFO changed while it was opened");
    }
    fd = waiting;
  }
  return fd;
}

} // namespace

#ifdef VALDOREN_HAVE_LIBDEFLATE

namespace {

// A gzip or zip file up to this size is read whole, and a gzip's tar up to
// it is inflated in one call: libdeflate inflates at about three times
// zlib's speed (the real transfer's tar: 0.36 against 1.0 to 1.2 ms), and
// the members of a tar in memory are read where they lie. Larger ones are
// read through libarchive as they come.
constexpr std::size_t in_memory = std::size_t{16} << 20;

std::uint16_t le16(const unsigned char *p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const unsigned char *p) {
  return static_cast<std::uint32_t>(le16(p)) |
         static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

struct FreeDecompressor {
  void operator()(libdeflate_decompressor *d) const {
    libdeflate_free_decompressor(d);
  }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

Decompressor decompressor() {
  Decompressor d(libdeflate_alloc_decompressor());
  if (!d)
    throw std::bad_alloc();
  return d;
}

// The archive file's bytes, when it is a gzip or a zip small enough to be
// read whole; null otherwise, and when it does not read whole.
std::shared_ptr<Bytes> read_whole(int fd) {
  platform::FileStatus info;
  if (!platform::status_of(fd, info) || info.size < 4 || info.size > in_memory)
    return nullptr;
  unsigned char head[4];
  if (platform::read_at(fd, reinterpret_cast<char *>(head), sizeof head, 0) !=
      static_cast<ssize_t>(sizeof head))
    return nullptr;
  const bool gzip = head[0] == 0x1f && head[1] == 0x8b && head[2] == 8;
  const bool zip = std::memcmp(head, "PK\3\4", 4) == 0;
  if (!gzip && !zip)
    return nullptr;
  auto bytes = std::make_shared<Bytes>();
  bytes->size = static_cast<std::size_t>(info.size);
  bytes->data.reset(new char[bytes->size]);
  std::size_t got = 0;
  while (got < bytes->size) {
    const ssize_t n =
        platform::read_at(fd, bytes->data.get() + got, bytes->size - got, got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return nullptr;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The tar inside a gzip file read whole, inflated in one call, as a source
// of its own: null unless the file is one gzip member, whole, whose content
// is within the bounds. Anything else is read through libarchive, which
// tells what is wrong the way it always does. The header is read as
// libarchive reads it, its own checksum not checked; the trailer's
// checksum is, as the reading through libarchive checks it (0.05 ms for
// the real transfer), and a mismatch stops the run there.
std::shared_ptr<Source> inflated_tar(const Source &file, const Bytes &gz) {
  const auto *z = reinterpret_cast<const unsigned char *>(gz.data.get());
  const std::size_t n = gz.size;
  if (n < 18 || z[0] != 0x1f || z[1] != 0x8b || z[2] != 8 || (z[3] & 0xe0) != 0)
    return nullptr;
  const unsigned flags = z[3];
  std::size_t at = 10;
  if (flags & 4)
    at += 2 + std::size_t{le16(z + at)};
  for (const unsigned text : {8u, 16u}) // the name, the comment
    if (flags & text) {
      while (at < n && z[at] != 0)
        ++at;
      ++at;
    }
  if (flags & 2)
    at += 2;
  if (at > n - 8)
    return nullptr;
  // Its length, modulo 4 GiB, is the member's last four bytes.
  const std::uint32_t length = le32(z + n - 4);
  if (length == 0 || length > in_memory || length > file.limits.content)
    return nullptr;
  auto tar = std::make_shared<Bytes>();
  tar->size = length;
  tar->data.reset(new char[length]);
  std::size_t in = 0;
  std::size_t out = 0;
  if (libdeflate_deflate_decompress_ex(decompressor().get(), z + at, n - 8 - at,
                                       tar->data.get(), length, &in,
                                       &out) != LIBDEFLATE_SUCCESS ||
      at + in + 8 != n || out != length)
    return nullptr;
  if (libdeflate_crc32(0, tar->data.get(), length) != le32(z + n - 8))
    fatal(file.path, gzip_checksum_bent);
  auto source = std::make_shared<Source>(file.path, file.limits, -1, false);
  source->memory = std::move(tar);
  source->inflated = true;
  return source;
}

// The members of a zip read whole that libdeflate may inflate in place of
// libarchive, by its central directory: each deflated, not encrypted,
// without zip64 sizes, its name the same in its local header and unique,
// and none overlapping another. A directory that is anything but plain
// (zip64, spanned, data before the first member) gives none.
class ZipDirectory {
public:
  struct Member {
    std::uint64_t data = 0; // where its compressed bytes start
    std::uint32_t compressed = 0;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    bool usable = false;
  };

  explicit ZipDirectory(const Bytes &zip) {
    if (!read(reinterpret_cast<const unsigned char *>(zip.data.get()),
              zip.size))
      members_.clear();
  }
  // The member named so, if it may be inflated here.
  const Member *find(const std::string &name) const {
    const auto it = members_.find(name);
    return it != members_.end() && it->second.usable ? &it->second : nullptr;
  }
  libdeflate_decompressor *inflater() {
    if (!inflater_)
      inflater_ = decompressor();
    return inflater_.get();
  }

private:
  // Whether extra fields hold zip64 sizes, or do not parse.
  static bool zip64(const unsigned char *p, std::size_t length) {
    while (length >= 4) {
      const std::size_t size = le16(p + 2);
      if (le16(p) == 0x0001 || size > length - 4)
        return true;
      p += 4 + size;
      length -= 4 + size;
    }
    return length != 0;
  }

  bool read(const unsigned char *b, std::size_t n) {
    // The end record: the last whose comment ends the file.
    if (n < 22)
      return false;
    std::size_t end = n - 22;
    for (;; --end) {
      if (le32(b + end) == 0x06054b50 && end + 22 + le16(b + end + 20) == n)
        break;
      if (end == 0 || n - 22 - end >= 65535)
        return false;
    }
    // libarchive takes the last end record's signature it meets, and a
    // zip64 locator before it, for the directory's place: with another
    // signature in the comment, or a locator, it may read another
    // directory than this one.
    for (std::size_t i = end + 1; i + 4 <= n; ++i)
      if (le32(b + i) == 0x06054b50)
        return false;
    if (end >= 20 && le32(b + end - 20) == 0x07064b50)
      return false;
    const std::uint16_t count = le16(b + end + 10);
    const std::uint32_t length = le32(b + end + 12);
    const std::uint32_t start = le32(b + end + 16);
    if (le16(b + end + 4) != 0 || le16(b + end + 6) != 0 ||
        le16(b + end + 8) != count || count == 0xffff || start == 0xffffffff ||
        std::uint64_t{start} + length != end)
      return false;
    struct Span {
      std::uint64_t from, to;
    };
    std::vector<Span> spans;
    std::uint64_t at = start;
    for (std::uint16_t i = 0; i < count; ++i) {
      if (at + 46 > end || le32(b + at) != 0x02014b50)
        return false;
      const unsigned char *c = b + at;
      const std::uint16_t name_length = le16(c + 28);
      const std::uint64_t next =
          at + 46 + name_length + le16(c + 30) + le16(c + 32);
      if (next > end)
        return false;
      const std::string name(reinterpret_cast<const char *>(c + 46),
                             name_length);
      Member m;
      m.crc = le32(c + 16);
      m.compressed = le32(c + 20);
      m.size = le32(c + 24);
      const std::uint64_t local = le32(c + 42);
      if (local + 30 > start || le32(b + local) != 0x04034b50)
        return false;
      const std::uint16_t local_name = le16(b + local + 26);
      m.data = local + 30 + local_name + le16(b + local + 28);
      if (m.data + m.compressed > start)
        return false;
      const std::uint16_t flags = le16(c + 8);
      const std::uint16_t local_flags = le16(b + local + 6);
      const std::uint16_t local_extra = le16(b + local + 28);
      // libarchive reads a zip whose end record it does not find (in its
      // last 16 KiB, the last signature there) by the local headers, and
      // checks a member by them: taken when they say what the directory
      // says, or, for a member sized after its data (bit 3), when the
      // record after it does.
      std::uint64_t to = m.data + m.compressed;
      bool described = (local_flags & 0x0008) != 0 ||
                       (le32(b + local + 14) == m.crc &&
                        le32(b + local + 18) == m.compressed &&
                        le32(b + local + 22) == m.size);
      if ((flags | local_flags) & 0x0008) {
        if (to + 24 > n) {
          described = false;
        } else {
          const unsigned char *d = b + to;
          const std::uint64_t marked = le32(d) == 0x08074b50 ? 4 : 0;
          d += marked;
          described = described && le32(d) == m.crc &&
                      le32(d + 4) == m.compressed && le32(d + 8) == m.size;
          to += marked + 12;
        }
      }
      // Encrypted (bits 0 and 6), or with zip64 sizes: read by libarchive.
      // libarchive takes the method and flags from the local header.
      m.usable = le16(c + 10) == 8 && le16(b + local + 8) == 8 &&
                 ((flags | local_flags) & 0x0041) == 0 && described &&
                 le16(c + 34) == 0 && m.size > 0 &&
                 !zip64(c + 46 + name_length, le16(c + 30)) &&
                 !zip64(b + local + 30 + local_name, local_extra) &&
                 local_name == name_length &&
                 std::memcmp(b + local + 30, c + 46, name_length) == 0;
      spans.push_back({local, to});
      const auto placed = members_.emplace(name, m);
      if (!placed.second)
        placed.first->second.usable = false; // named twice
      at = next;
    }
    if (at != end)
      return false;
    std::sort(spans.begin(), spans.end(),
              [](const Span &x, const Span &y) { return x.from < y.from; });
    for (std::size_t i = 1; i < spans.size(); ++i)
      if (spans[i].from < spans[i - 1].to)
        return false;
    return true;
  }

  std::unordered_map<std::string, Member> members_;
  Decompressor inflater_;
};

// The current member of a zip read whole, inflated by libdeflate straight
// into the memory it is kept in; null, with nothing read, where libarchive
// is to read it: a member the directory does not vouch for, one that does
// not start where libarchive stands, that does not fit, that would pass
// the limit, or whose bytes, length or checksum are not as its directory
// says.
std::shared_ptr<Kept> inflated_member(Reading &r, ZipDirectory &directory,
                                      archive_entry *e, const std::string &name,
                                      std::size_t &room) {
  const ZipDirectory::Member *m = directory.find(name);
  if (!m || !archive_entry_size_is_set(e) ||
      static_cast<std::uint64_t>(archive_entry_size(e)) != m->size ||
      m->size > room ||
      archive_filter_bytes(r.a, 0) != static_cast<la_int64_t>(m->data))
    return nullptr;
  const Source &source = r.source;
  if (source.content > source.limits.content ||
      m->size > source.limits.content - source.content)
    return nullptr;
  auto kept = std::make_shared<Kept>();
  kept->data.reset(new char[m->size]);
  kept->size = kept->capacity = m->size;
  std::size_t in = 0;
  std::size_t out = 0;
  const char *from = source.memory->data.get() + m->data;
  if (libdeflate_deflate_decompress_ex(directory.inflater(), from,
                                       m->compressed, kept->data.get(), m->size,
                                       &in, &out) != LIBDEFLATE_SUCCESS ||
      in != m->compressed || out != m->size ||
      libdeflate_crc32(0, kept->data.get(), m->size) != m->crc)
    return nullptr;
  r.add(m->size);
  room -= m->size;
  return kept;
}

} // namespace

#endif

std::unique_ptr<ArchiveReader> ArchiveReader::open(
    const std::string &given,
    const std::function<Interest(const std::string &)> &interest,
    const Limits &limits) {
  const std::string path = given == "-" ? "standard input" : given;
  // A file that does not open is the caller's to report.
  bool stream = false;
  const int fd = open_input(given, path, stream);
  if (fd < 0)
    return nullptr;
  std::shared_ptr<Source> source;
  try {
    source = std::make_shared<Source>(path, limits, fd, stream);
  } catch (...) {
    platform::close(fd);
    throw;
  }
  const auto listing = [&](const std::shared_ptr<Source> &from, Reading &r) {
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader(from));
    if (!open_archive(r)) {
      if (from->inflated)
        throw Fallback();
      if (unrecognised(r.a))
        return no_archive(r);
      fatal(path, r.failure());
    }
    // Taken only as a tar read as it is.
    if (from->inflated && archive_filter_code(r.a, 0) != ARCHIVE_FILTER_NONE)
      throw Fallback();
#ifdef VALDOREN_HAVE_LIBDEFLATE
    std::unique_ptr<ZipDirectory> directory;
#endif
    // What a stream holds can be read only as it comes: every member to be
    // read is kept, within the larger room.
    std::size_t room = stream ? limits.streamed : limits.budget;
    std::size_t names = 0;
    for (std::size_t index = 0;; ++index) {
      archive_entry *e = nullptr;
      const int got = archive_read_next_header(r.a, &e);
      // What a member passed over took is counted here: the slices it came
      // in may have been few.
      if (!r.count())
        r.fail(r.failure());
      if (got == ARCHIVE_EOF)
        break;
      if (got < ARCHIVE_WARN || (got == ARCHIVE_WARN && from->inflated)) {
        if (from->inflated)
          throw Fallback();
        if (index == 0 && unrecognised(r.a))
          return no_archive(r);
        fatal(path, r.failure());
      }
      const bool zip = (archive_format(r.a) & ARCHIVE_FORMAT_BASE_MASK) ==
                       ARCHIVE_FORMAT_ZIP;
      if (from->inflated && (archive_format(r.a) & ARCHIVE_FORMAT_BASE_MASK) !=
                                ARCHIVE_FORMAT_TAR)
        throw Fallback();
      const std::string name = member_name(e);
      if (archive_entry_is_encrypted(e))
        fatal(path,
              "member " + name +
                  " is encrypted: this program reads no encrypted member");
      if (archive_entry_filetype(e) != AE_IFREG)
        continue;
      const Interest wanted = interest(name);
      if (wanted == Interest::None)
        continue;
      if (archive_entry_size_is_set(e) &&
          static_cast<std::uint64_t>(archive_entry_size(e)) >
              limits.largest_member)
        fatal(path, "member " + name + " declares " +
                        std::to_string(archive_entry_size(e)) +
                        " bytes, more than any module holds (" +
                        std::to_string(limits.largest_member) + ")");
      Member m;
      m.name = name;
      m.index = index;
      if (got == ARCHIVE_WARN)
        m.warning = reason(r.a);
      names += sizeof m + m.name.size() + m.warning.size();
      if (names > limits.names)
        fatal(path, "more than " + size_text(limits.names) +
                        " of names of members that may be modules: no "
                        "transfer has so many");
      std::shared_ptr<Kept> kept;
      if (wanted == Interest::Kept) {
        if (!m.warning.empty())
          fatal(path, "damaged archive: member " + name + ": " + m.warning);
        if (stream && archive_entry_size_is_set(e) &&
            static_cast<std::uint64_t>(archive_entry_size(e)) > room)
          fatal(path, past_streamed(name, limits));
#ifdef VALDOREN_HAVE_LIBDEFLATE
        if (zip && from->memory && !from->inflated) {
          if (!directory)
            directory.reset(new ZipDirectory(*from->memory));
          kept = inflated_member(r, *directory, e, name, room);
        }
#endif
        if (!kept)
          kept = read_through(r, e, name, room);
        m.kept = kept != nullptr;
        if (stream && !kept)
          fatal(path, past_streamed(name, limits));
        // A zip may give a member's size in its central directory alone, at
        // its end: read as a stream, by the local headers, the member is
        // empty. No module is.
        if (stream && kept->size == 0 && zip)
          fatal(path, "member " + name +
                          " reads as empty from a stream: this zip may give "
                          "its size only in its central directory, at its "
                          "end; give the archive as a file");
      }
      reader->members_.push_back(std::move(m));
      reader->kept_.push_back(std::move(kept));
    }
    return reader;
  };
  const auto list = [&](const std::shared_ptr<Source> &from) {
    Reading r(*from);
    std::unique_ptr<ArchiveReader> reader;
    try {
      reader = listing(from, r);
    } catch (const Stop &) {
      // A gzip's bent trailer is told before what its damage led to.
      drain(r);
      if (r.gzip.fault())
        fatal(path, r.gzip.fault());
      throw;
    }
    if (!drain(r))
      fatal(path, "damaged archive: " + std::string(std::strerror(errno)));
    if (r.gzip.fault())
      fatal(path, r.gzip.fault());
    return reader;
  };
#ifdef VALDOREN_HAVE_LIBDEFLATE
  if (!stream) {
    source->memory = read_whole(fd);
    if (source->memory) {
      if (const std::shared_ptr<Source> tar =
              inflated_tar(*source, *source->memory)) {
        try {
          return list(tar);
        } catch (const Fallback &) {
          // Read again the usual way.
        }
      }
    }
  }
#endif
  std::unique_ptr<ArchiveReader> reader = list(source);
  // The members to be read again are read from the file.
  source->memory.reset();
  return reader;
}

ArchiveReader::~ArchiveReader() = default;

const std::string &ArchiveReader::shown() const { return source_->path; }

std::unique_ptr<std::istream> ArchiveReader::open_member(std::size_t i) const {
  const Member &m = members_.at(i);
  if (!m.warning.empty())
    fatal(source_->path,
          "damaged archive: member " + m.name + ": " + m.warning);
  std::unique_ptr<std::streambuf> buffer;
  if (kept_[i])
    buffer.reset(new KeptMember(kept_[i]));
  else if (source_->stream)
    fatal(source_->path, "member " + m.name +
                             " was passed over, and a stream cannot be "
                             "read again");
  else
    buffer.reset(new StreamedMember(source_, m.index, m.name));
  return std::unique_ptr<std::istream>(new MemberStream(std::move(buffer)));
}
