#include "archive/reading.h"

#include "io/errors.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using Source = ArchiveReader::Source;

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

// A stream libarchive decompresses is handed to it in slices this long, so
// that the bytes it decompresses are counted often enough: one slice of
// bzip2 can stand for hundreds of megabytes.
constexpr std::size_t compressed_slice = 512;

// The compressions libarchive may read, and how each file begins. gzip is
// inflated before libarchive sees it, but for one inside another.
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

la_ssize_t read_block(archive *a, void *data, const void **block) {
  Reading &r = *static_cast<Reading *>(data);
  if (!r.count()) {
    archive_set_error(a, EFBIG, "%s",
                      archive_text::past_content_limit(r.source).c_str());
    return ARCHIVE_FATAL;
  }
  if (r.gzip) {
    const long n = r.gzip->next(block);
    if (n >= 0)
      return n;
    if (r.gzip->unread())
      archive_set_error(a, errno, "%s", failure_text("", "", errno).c_str());
    else if (r.gzip->error())
      // libarchive's own code for a fault of the data.
      archive_set_error(a, -1, "%s", r.gzip->error());
    return ARCHIVE_FATAL;
  }
  FileBytes &f = r.file;
  if (f.left() == 0 && !f.refill()) {
    archive_set_error(a, errno, "%s", failure_text("", "", errno).c_str());
    return ARCHIVE_FATAL;
  }
  std::size_t n = f.left();
  if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE && n > compressed_slice)
    n = compressed_slice;
  *block = f.buffer.get() + f.at;
  f.at += n;
  return static_cast<la_ssize_t>(n);
}

// Passes over bytes of an uncompressed archive without reading them.
la_int64_t skip_bytes(archive *, void *data, la_int64_t request) {
  FileBytes &f = static_cast<Reading *>(data)->file;
  const auto wanted = static_cast<std::uint64_t>(request);
  const std::uint64_t buffered = f.left();
  if (wanted <= buffered) {
    f.at += static_cast<std::size_t>(wanted);
    return request;
  }
  const std::int64_t size = f.size();
  if (size < 0) {
    // Read instead.
    f.at = f.filled;
    return static_cast<la_int64_t>(buffered);
  }
  // Not past the end, where a read would find nothing anyway.
  const auto end = static_cast<std::uint64_t>(size);
  const std::uint64_t left = end > f.offset ? end - f.offset : 0;
  const std::uint64_t beyond =
      wanted - buffered < left ? wanted - buffered : left;
  f.offset += beyond;
  f.at = f.filled = 0;
  return static_cast<la_int64_t>(buffered + beyond);
}

// As lseek on a descriptor of the reading's own: from the place past the
// bytes read.
la_int64_t seek_to(archive *, void *data, la_int64_t offset, int whence) {
  FileBytes &f = static_cast<Reading *>(data)->file;
  la_int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<la_int64_t>(f.offset);
  else if (whence == SEEK_END)
    base = f.size();
  else if (whence != SEEK_SET)
    return ARCHIVE_FATAL;
  if (base < 0 || offset < -base)
    return ARCHIVE_FATAL;
  f.offset = static_cast<std::uint64_t>(base + offset);
  f.at = f.filled = 0;
  return static_cast<la_int64_t>(f.offset);
}

} // namespace

Source::~Source() {
  if (fd >= 0)
    platform::close(fd);
}

// Tar and zip, as SDTS transfers come, in every compression this
// libarchive reads by itself: a file of any other kind is no archive here.
// A stream, and a gzip's tar, have no seek, so a zip is read by its local
// headers alone there.
bool Reading::open() {
  if (!a)
    throw std::bad_alloc();
  auto inflation = std::make_unique<GzipInflation>(file);
  bool is_gzip = false;
  if (!inflation->begins(is_gzip)) {
    archive_set_error(a, errno, "%s", failure_text("", "", errno).c_str());
    return false;
  }
  if (is_gzip)
    gzip = std::move(inflation);
  archive_read_support_format_tar(a);
  archive_read_support_format_zip(a);
  for (std::size_t i = 0; i < compression_count; ++i)
    if (builtin().has[i])
      compressions[i].support(a);
  archive_read_set_callback_data(a, this);
  archive_read_set_read_callback(a, read_block);
  if (!source.stream && !gzip) {
    archive_read_set_skip_callback(a, skip_bytes);
    archive_read_set_seek_callback(a, seek_to);
  }
  return archive_read_open1(a) == ARCHIVE_OK;
}

bool Reading::add(std::uint64_t bytes) {
  source.content += bytes;
  if (source.content > source.limits.content)
    over = true;
  return !over;
}

bool Reading::count() {
  if (over)
    return false;
  if (gzip || archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE) {
    const la_int64_t at_now = archive_filter_bytes(a, 0);
    const std::uint64_t now =
        at_now > 0 ? static_cast<std::uint64_t>(at_now) : 0;
    if (now > counted)
      add(now - counted);
    counted = now > counted ? now : counted;
  }
  return !over;
}

bool Reading::zip() const {
  return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

bool Reading::count_member_bytes(std::size_t bytes) {
  if (zip())
    add(bytes);
  return !over;
}

std::string Reading::failure(const std::string &member) const {
  if (gzip && gzip->fault())
    return gzip->fault();
  if (over)
    return archive_text::past_content_limit(source);
  if (out_of_memory())
    return "not enough memory to read the archive" +
           (member.empty() ? "" : " member " + member) + ": " + reason(a);
  return "damaged archive: " +
         (member.empty() ? "" : "member " + member + ": ") + reason(a);
}

bool Reading::unrecognised() const {
  return !gzip && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE &&
         archive_format(a) == 0;
}

const char *Reading::unsupported_compression() const {
  for (std::size_t i = 0; i < compression_count; ++i) {
    const Compression &c = compressions[i];
    if (!builtin().has[i] && file.head_size >= c.magic_size &&
        std::memcmp(file.head, c.magic, c.magic_size) == 0)
      return c.name;
  }
  return nullptr;
}

bool Reading::out_of_memory() const {
  return !(gzip && gzip->fault()) && !over && archive_errno(a) == ENOMEM;
}

void Reading::fail(const std::string &what) const {
  if (out_of_memory())
    fatal_no_memory(source.path, what);
  fatal(source.path, what);
}

void Reading::stop(const std::string &what) {
  if (gzip) {
    gzip->drain(source.limits.content);
    if (gzip->fault())
      fatal(source.path, gzip->fault());
  }
  fail(what);
}

void Reading::finish() {
  if (!gzip)
    return;
  if (!gzip->drain(source.limits.content))
    fatal(source.path, "damaged archive", errno);
  if (gzip->fault())
    fatal(source.path, gzip->fault());
}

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

std::string member_name(archive_entry *e) {
  const char *n = archive_entry_pathname(e);
  return n ? n : "";
}

namespace archive_text {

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

std::string too_large(const std::string &name, std::uint64_t largest) {
  return "member " + name + " holds more than any module (" +
         std::to_string(largest) + " bytes)";
}

} // namespace archive_text
