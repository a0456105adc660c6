#include "archive/archive.h"

#include "io/errors.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// libarchive's own reads: larger blocks mean fewer system calls.
constexpr std::size_t block_bytes = 65536;

// A pipe takes this much in one piece (POSIX's PIPE_BUF on Linux): the
// first write of a feed is no longer, so its reader gets it whole.
constexpr std::size_t first_piece_bytes = 4096;

struct Handle {
  archive *a = archive_read_new();
  ~Handle() { archive_read_free(a); }
  Handle() = default;
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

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

// Only the formats and compressions that SDTS transfers come in: a file of
// any other kind is no archive here.
bool open_archive(Handle &h, int fd) {
  if (!h.a)
    throw std::bad_alloc();
  archive_read_support_format_tar(h.a);
  archive_read_support_format_zip(h.a);
  archive_read_support_filter_gzip(h.a);
  archive_read_support_filter_bzip2(h.a);
  archive_read_support_filter_xz(h.a);
  return archive_read_open_fd(h.a, fd, block_bytes) == ARCHIVE_OK;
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
// own, written where they belong: a gap in a sparse member reads as zeros.
int keep_in_memory(archive *a, const std::string &path, std::size_t &room) {
  const int fd = ::memfd_create("valdoren-member", MFD_CLOEXEC);
  if (fd < 0)
    fatal(path, std::string("cannot keep a member in memory: ") +
                    std::strerror(errno));
  std::size_t end = 0;
  for (;;) {
    const void *block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN) {
      ::close(fd);
      fatal(path, "damaged archive: " + reason(a));
    }
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at > room || size > room - at) {
      ::close(fd);
      return -1;
    }
    if (!write_all(fd, static_cast<const char *>(block), size, at)) {
      const int e = errno;
      ::close(fd);
      fatal(path,
            std::string("cannot keep a member in memory: ") + std::strerror(e));
    }
    end = at + size > end ? at + size : end;
  }
  room -= end;
  return fd;
}

// The thread's work: member `index` of a fresh reading of the archive into
// the pipe `fd`, until its end or until nobody reads the pipe any more.
void feed(const std::string &path, std::size_t index, const std::string &name,
          int fd, std::string &failure) {
  const File archive_file(path);
  Handle h;
  if (archive_file.fd < 0 || !open_archive(h, archive_file.fd)) {
    failure =
        archive_file.fd < 0 ? std::strerror(archive_file.error) : reason(h.a);
    ::close(fd);
    return;
  }
  archive_entry *e = nullptr;
  for (std::size_t i = 0; i <= index; ++i)
    if (archive_read_next_header(h.a, &e) < ARCHIVE_WARN) {
      failure = reason(h.a);
      ::close(fd);
      return;
    }
  if (member_name(e) != name) {
    failure = "the archive changed while it was read";
    ::close(fd);
    return;
  }
  std::unique_ptr<char[]> owned(new char[block_bytes]);
  char *const buffer = owned.get();
  std::size_t want = first_piece_bytes;
  std::size_t have = 0;
  bool writing = true;
  for (;;) {
    const la_ssize_t got = archive_read_data(h.a, buffer + have, want - have);
    if (got < 0) {
      failure = reason(h.a);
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

std::unique_ptr<ArchiveReader>
ArchiveReader::open(const std::string &path,
                    const std::function<bool(const std::string &)> &wanted,
                    std::size_t budget) {
  // A file that does not open is the caller's to report.
  const File archive_file(path);
  if (archive_file.fd < 0)
    return nullptr;
  Handle h;
  if (!open_archive(h, archive_file.fd)) {
    if (unrecognised(h.a))
      return nullptr;
    fatal(path, "damaged archive: " + reason(h.a));
  }
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(path));
  // The second readings open this very file again, even if its name is
  // given to another one meanwhile.
  reader->own_fd_ = ::fcntl(archive_file.fd, F_DUPFD_CLOEXEC, 0);
  if (reader->own_fd_ < 0)
    fatal(path, std::string("cannot read: ") + std::strerror(errno));
  reader->again_ = "/proc/self/fd/" + std::to_string(reader->own_fd_);
  std::size_t room = budget;
  for (;;) {
    archive_entry *e = nullptr;
    const int r = archive_read_next_header(h.a, &e);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN) {
      if (reader->members_.empty() && unrecognised(h.a))
        return nullptr;
      fatal(path, "damaged archive: " + reason(h.a));
    }
    Member m;
    m.name = member_name(e);
    if (archive_entry_is_encrypted(e))
      fatal(path, "member " + m.name +
                      " is encrypted: this program reads no encrypted member");
    m.regular = archive_entry_filetype(e) == AE_IFREG;
    reader->members_.push_back(m);
    if (m.regular && wanted(m.name))
      reader->members_.back().memory = keep_in_memory(h.a, path, room);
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
        std::thread(feed, again_, i, m.name, ends[1], std::ref(f.failure));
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
    fatal(path_, "damaged archive: " + failure);
}
