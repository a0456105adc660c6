#include "archive/archive.h"

#include "io/errors.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libarchive's own reads: larger blocks mean fewer system calls.
constexpr std::size_t block_bytes = 65536;

// A pipe takes this much in one piece (POSIX's PIPE_BUF on Linux): the
// first write of a feed is no longer, so its reader gets it whole.
constexpr std::size_t first_piece_bytes = 4096;

constexpr std::size_t npos = static_cast<std::size_t>(-1);

struct File {
  int fd;
  int error;
  explicit File(const std::string &path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), error(errno) {}
  ~File() {
    if (fd >= 0)
      ::close(fd);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
};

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

// The bytes decompressed by all readings of one archive, against the limit.
struct Meter {
  std::atomic<std::uint64_t> &used;
  std::uint64_t limit;
  // False once the readings have gone past the limit.
  bool add(std::uint64_t bytes) const {
    return used.fetch_add(bytes) + bytes <= limit;
  }
  std::string message() const {
    return "more than " + size_text(limit) +
           " of content after decompression, the most this program reads "
           "from one archive";
  }
};

// A compressed stream is handed to libarchive in slices this long, so that
// the bytes it decompresses are counted often enough: one slice of bzip2
// can stand for hundreds of megabytes.
constexpr std::size_t compressed_slice = 512;

// One reading of the archive through libarchive, on the file's descriptor,
// with its own callbacks: they count what the decompression has given so
// far and stop it past the limit.
struct Reading {
  archive *a = archive_read_new();
  int fd;
  Meter meter;
  std::unique_ptr<char[]> buffer{new char[block_bytes]};
  std::size_t at = 0;     // the next byte of the buffer to hand over
  std::size_t filled = 0; // bytes in the buffer
  std::uint64_t counted = 0;
  bool over = false; // the limit was passed

  Reading(int file, const Meter &m) : fd(file), meter(m) {}
  ~Reading() { archive_read_free(a); }
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;

  // Counts the decompressed stream consumed since the last call.
  bool count() {
    if (over)
      return false;
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE) {
      const la_int64_t at_now = archive_filter_bytes(a, 0);
      const std::uint64_t now =
          at_now > 0 ? static_cast<std::uint64_t>(at_now) : 0;
      if (now > counted && !meter.add(now - counted))
        over = true;
      counted = now > counted ? now : counted;
    }
    return !over;
  }
  // Counts member bytes the format itself decompressed (a zip's).
  bool count_member_bytes(std::size_t bytes) {
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP &&
        !meter.add(bytes))
      over = true;
    return !over;
  }
  // What a failed call of libarchive's means: past the limit, or damage.
  std::string failure(const std::string &member = "") {
    if (over)
      return meter.message();
    return "damaged archive: " +
           (member.empty() ? "" : "member " + member + ": ") + reason(a);
  }
};

la_ssize_t read_block(archive *a, void *data, const void **block) {
  Reading &r = *static_cast<Reading *>(data);
  if (!r.count()) {
    archive_set_error(a, EFBIG, "%s", r.meter.message().c_str());
    return ARCHIVE_FATAL;
  }
  if (r.at == r.filled) {
    ssize_t n;
    do
      n = ::read(r.fd, r.buffer.get(), block_bytes);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return ARCHIVE_FATAL;
    }
    r.at = 0;
    r.filled = static_cast<std::size_t>(n);
  }
  std::size_t n = r.filled - r.at;
  if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE && n > compressed_slice)
    n = compressed_slice;
  *block = r.buffer.get() + r.at;
  r.at += n;
  return static_cast<la_ssize_t>(n);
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
  struct stat info;
  const off_t here = ::lseek(r.fd, 0, SEEK_CUR);
  if (here < 0 || ::fstat(r.fd, &info) != 0) {
    // Read instead.
    r.at += static_cast<std::size_t>(buffered);
    return static_cast<la_int64_t>(buffered);
  }
  // Not past the end, where a read would find nothing anyway.
  const std::uint64_t left =
      info.st_size > here ? static_cast<std::uint64_t>(info.st_size - here) : 0;
  const std::uint64_t beyond =
      wanted - buffered < left ? wanted - buffered : left;
  if (::lseek(r.fd, static_cast<off_t>(beyond), SEEK_CUR) < 0)
    return ARCHIVE_FATAL;
  r.at = r.filled = 0;
  return static_cast<la_int64_t>(buffered + beyond);
}

la_int64_t seek_to(archive *, void *data, la_int64_t offset, int whence) {
  Reading &r = *static_cast<Reading *>(data);
  const off_t to = ::lseek(r.fd, static_cast<off_t>(offset), whence);
  if (to < 0)
    return ARCHIVE_FATAL;
  r.at = r.filled = 0;
  return static_cast<la_int64_t>(to);
}

// Only the formats and compressions that SDTS transfers come in: a file of
// any other kind is no archive here.
bool open_archive(Reading &r) {
  if (!r.a)
    throw std::bad_alloc();
  archive_read_support_format_tar(r.a);
  archive_read_support_format_zip(r.a);
  archive_read_support_filter_gzip(r.a);
  archive_read_support_filter_bzip2(r.a);
  archive_read_support_filter_xz(r.a);
  archive_read_set_callback_data(r.a, &r);
  archive_read_set_read_callback(r.a, read_block);
  archive_read_set_skip_callback(r.a, skip_bytes);
  archive_read_set_seek_callback(r.a, seek_to);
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

// Writes all `n` bytes, at `at` when given, else at the file's offset.
bool write_all(int fd, const char *bytes, std::size_t n,
               std::size_t at = npos) {
  while (n > 0) {
    const ssize_t w = at == npos
                          ? ::write(fd, bytes, n)
                          : ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    bytes += w;
    n -= static_cast<std::size_t>(w);
    if (at != npos)
      at += static_cast<std::size_t>(w);
  }
  return true;
}

// The current member's bytes in a memory file, or -1 when they are more
// than `room`; `room` shrinks by what is kept. The blocks are libarchive's
// own, written where they belong: a gap in a sparse member reads as zeros,
// to the size it declares.
int keep_in_memory(Reading &r, archive_entry *e, const std::string &path,
                   const std::string &name, std::size_t &room) {
  const bool sized = archive_entry_size_is_set(e) != 0;
  const auto declared =
      sized ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
  if (declared > room)
    return -1;
  const int fd = ::memfd_create("valdoren-member", MFD_CLOEXEC);
  if (fd < 0)
    fatal(path, std::string("cannot keep a member in memory: ") +
                    std::strerror(errno));
  std::size_t end = static_cast<std::size_t>(declared);
  for (;;) {
    const void *block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int got = archive_read_data_block(r.a, &block, &size, &offset);
    if (got == ARCHIVE_EOF)
      break;
    // A warning is damage too: a zip member whose checksum fails.
    if (got != ARCHIVE_OK || !r.count_member_bytes(size) || !r.count()) {
      ::close(fd);
      fatal(path, r.failure(name));
    }
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at > room || size > room - at) {
      ::close(fd);
      return -1;
    }
    if (!write_all(fd, static_cast<const char *>(block), size, at)) {
      const int error = errno;
      ::close(fd);
      fatal(path, std::string("cannot keep a member in memory: ") +
                      std::strerror(error));
    }
    end = at + size > end ? at + size : end;
  }
  if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
    const int error = errno;
    ::close(fd);
    fatal(path, std::string("cannot keep a member in memory: ") +
                    std::strerror(error));
  }
  room -= end;
  return fd;
}

std::string too_large(const std::string &name, std::uint64_t largest) {
  return "member " + name + " holds more than any module (" +
         std::to_string(largest) + " bytes)";
}

// The thread's work: entry `index` of a fresh reading of the archive into
// the pipe `fd`, until its end or until nobody reads the pipe any more.
void feed(const std::string &path, std::size_t index, const std::string &name,
          int fd, std::string &failure, const Meter &meter,
          std::uint64_t largest) {
  const File archive_file(path);
  if (archive_file.fd < 0) {
    failure =
        std::string("cannot read again: ") + std::strerror(archive_file.error);
    ::close(fd);
    return;
  }
  Reading r(archive_file.fd, meter);
  if (!open_archive(r)) {
    failure = r.failure();
    ::close(fd);
    return;
  }
  archive_entry *e = nullptr;
  for (std::size_t i = 0; i <= index; ++i)
    if (archive_read_next_header(r.a, &e) < ARCHIVE_WARN || !r.count()) {
      failure = r.failure();
      ::close(fd);
      return;
    }
  if (member_name(e) != name) {
    failure = "damaged archive: the archive changed while it was read";
    ::close(fd);
    return;
  }
  std::unique_ptr<char[]> owned(new char[block_bytes]);
  char *const buffer = owned.get();
  std::size_t want = first_piece_bytes;
  std::size_t have = 0;
  std::uint64_t total = 0;
  bool writing = true;
  for (;;) {
    const la_ssize_t got = archive_read_data(r.a, buffer + have, want - have);
    if (got < 0 ||
        !r.count_member_bytes(static_cast<std::size_t>(got > 0 ? got : 0)) ||
        !r.count()) {
      failure = r.failure(name);
      break;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > largest) {
      failure = too_large(name, largest);
      break;
    }
    have += static_cast<std::size_t>(got);
    if (got > 0 && have < want)
      continue;
    // A failed write means the reader has gone: it needed no more, or it
    // stopped at bytes it could not take. The rest of the member is still
    // read, unwritten, so that damage past that point (a zip member's
    // checksum is known only at its end) is told as the archive's fault.
    if (writing && have > 0 && !write_all(fd, buffer, have)) {
      writing = false;
      ::close(fd);
    }
    if (got == 0)
      break;
    have = 0;
    want = block_bytes;
  }
  if (writing)
    ::close(fd);
}

} // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::open(
    const std::string &path,
    const std::function<Interest(const std::string &)> &interest,
    const Limits &limits) {
  // A file that does not open is the caller's to report.
  const File archive_file(path);
  if (archive_file.fd < 0)
    return nullptr;
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(path, limits));
  const Meter meter{reader->content_, limits.content};
  Reading r(archive_file.fd, meter);
  if (!open_archive(r)) {
    if (unrecognised(r.a))
      return nullptr;
    fatal(path, r.failure());
  }
  // The second readings open this very file again, even if its name is
  // given to another one meanwhile.
  reader->own_fd_ = ::fcntl(archive_file.fd, F_DUPFD_CLOEXEC, 0);
  if (reader->own_fd_ < 0)
    fatal(path, std::string("cannot read: ") + std::strerror(errno));
  reader->again_ = "/proc/self/fd/" + std::to_string(reader->own_fd_);
  std::size_t room = limits.budget;
  std::size_t names = 0;
  for (std::size_t index = 0;; ++index) {
    archive_entry *e = nullptr;
    const int got = archive_read_next_header(r.a, &e);
    // What a member passed over took is counted here: the slices it came
    // in may have been few.
    if (!r.count())
      fatal(path, r.failure());
    if (got == ARCHIVE_EOF)
      break;
    if (got < ARCHIVE_WARN) {
      if (index == 0 && unrecognised(r.a))
        return nullptr;
      fatal(path, r.failure());
    }
    const std::string name = member_name(e);
    if (archive_entry_is_encrypted(e))
      fatal(path, "member " + name +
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
                      " of names of members that may be modules: no transfer "
                      "has so many");
    if (wanted == Interest::Kept) {
      if (!m.warning.empty())
        fatal(path, "damaged archive: member " + name + ": " + m.warning);
      m.memory = keep_in_memory(r, e, path, name, room);
    }
    reader->members_.push_back(std::move(m));
  }
  return reader;
}

ArchiveReader::~ArchiveReader() {
  for (auto &f : feeds_) {
    if (f->read_end >= 0)
      ::close(f->read_end);
    if (f->thread.joinable())
      f->thread.join();
  }
  for (const Member &m : members_)
    if (m.memory >= 0)
      ::close(m.memory);
  if (own_fd_ >= 0)
    ::close(own_fd_);
}

std::string ArchiveReader::open_member(std::size_t i) {
  const Member &m = members_.at(i);
  if (!m.warning.empty())
    fatal(path_, "damaged archive: member " + m.name + ": " + m.warning);
  if (m.memory >= 0)
    return "/proc/self/fd/" + std::to_string(m.memory);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    fatal(path_, std::string("cannot make a pipe: ") + std::strerror(errno));
  feeds_.push_back(std::unique_ptr<Feed>(new Feed));
  Feed &f = *feeds_.back();
  f.read_end = ends[0];
  // The thread takes no signal: the program's own handlers run on the main
  // thread, and a write to a pipe nobody reads fails instead of killing.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    f.thread =
        std::thread(feed, again_, m.index, m.name, ends[1], std::ref(f.failure),
                    Meter{content_, limits_.content}, limits_.largest_member);
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(ends[1]);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return "/proc/self/fd/" + std::to_string(ends[0]);
}

void ArchiveReader::finish() {
  std::string failure;
  for (auto &f : feeds_) {
    if (f->read_end >= 0)
      ::close(f->read_end);
    f->read_end = -1;
    if (f->thread.joinable())
      f->thread.join();
    if (failure.empty())
      failure = f->failure;
  }
  if (!failure.empty())
    fatal(path_, failure);
}
