#include "archive/archive.h"

#include "archive/members.h"
#include "archive/reading.h"
#include "archive/source.h"

#include "io/errors.h"
#include "io/platform/platform.h"

#include <cstdio>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace {

using Source = ArchiveReader::Source;
using Kept = ArchiveReader::Kept;

// Where standard input stands in a file it is: read from there, as tar
// reads it, not from the file's start.
std::uint64_t place_of(int fd) {
#ifdef _WIN32
  const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
#else
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
#endif
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// A FIFO opened without waiting may have no writer yet, and would read as
// empty: opened again, it waits for one, as cat would.
int wait_for_writer(const std::string &path, const std::string &shown, int fd,
                    const platform::FileStatus &info) {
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
  return waiting;
}

// The descriptor to read the archive at `path` from ("-": standard input),
// and whether it is a stream; -1 when it does not open or is a folder.
int open_input(const std::string &path, const std::string &shown,
               bool &stream) {
  // Without waiting: a FIFO put in a file's place would block the open.
  int fd = path == "-" ? platform::duplicate(STDIN_FILENO)
                       : platform::open_for_reading(path.c_str());
  if (fd < 0)
    return -1;
  platform::FileStatus info;
  if (!platform::status_of(fd, info) ||
      info.kind == platform::FileStatus::Kind::folder) {
    platform::close(fd);
    return -1;
  }
  stream = info.kind != platform::FileStatus::Kind::regular;
  if (stream && platform::is_terminal(fd)) {
    platform::close(fd);
    fatal(shown, "is a terminal; give the archive on a pipe or as a file");
  }
  if (path != "-" && info.kind == platform::FileStatus::Kind::fifo)
    fd = wait_for_writer(path, shown, fd, info);
  return fd;
}

// Neither a tar nor a zip. A file named alone may still be a module of a
// transfer, the caller's to find; a stream is consumed, and standard input
// can have been meant only as an archive.
bool no_archive(const Reading &r, bool standard_input) {
  if (const char *name = r.unsupported_compression())
    fatal(r.source.path,
          std::string(name) + " is not supported by this libarchive");
  if (r.source.stream || standard_input)
    fatal(r.source.path,
          r.file.head_size == 0
              ? "empty, where a tar or zip archive was to come"
          : r.source.stream
              ? "not a tar or zip archive, the only thing read from a pipe "
                "or other stream"
              : "not a tar or zip archive, the only thing read from "
                "standard input");
  return false;
}

std::string past_streamed(const std::string &name,
                          const ArchiveReader::Limits &limits) {
  return "member " + name + ": more than " +
         archive_text::size_text(limits.streamed) +
         " of modules from a stream, the most this program keeps in memory; "
         "give the archive as a file";
}

} // namespace

// The listing of one reading: the members the caller is interested in,
// those it wants read kept while they fit.
class ArchiveReader::Listing {
public:
  Listing(ArchiveReader &reader, Reading &r,
          const std::function<Interest(const std::string &)> &interest)
      : reader_(reader), r_(r), interest_(interest), limits_(r.source.limits),
        room_(r.source.stream ? limits_.streamed : limits_.budget) {}

  // False when the file is no archive.
  bool read(bool standard_input) {
    if (!r_.open()) {
      if (r_.unrecognised())
        return no_archive(r_, standard_input);
      r_.stop(r_.failure());
    }
    for (std::size_t index = 0;; ++index) {
      archive_entry *e = nullptr;
      const int got = archive_read_next_header(r_.a, &e);
      // What a member passed over took is counted here: the slices it came
      // in may have been few.
      if (!r_.count())
        r_.stop(r_.failure());
      if (got == ARCHIVE_EOF)
        break;
      if (got < ARCHIVE_WARN) {
        if (index == 0 && r_.unrecognised())
          return no_archive(r_, standard_input);
        r_.stop(r_.failure());
      }
      entry(e, index, got == ARCHIVE_WARN);
    }
    r_.finish();
    return true;
  }

private:
  void entry(archive_entry *e, std::size_t index, bool warned) {
    const std::string name = member_name(e);
    if (archive_entry_is_encrypted(e))
      r_.stop("member " + name +
              " is encrypted: this program reads no encrypted member");
    if (archive_entry_filetype(e) != AE_IFREG)
      return;
    const Interest wanted = interest_(name);
    if (wanted == Interest::None)
      return;
    if (archive_entry_size_is_set(e) && declared(e) > limits_.largest_member)
      r_.stop("member " + name + " declares " +
              std::to_string(archive_entry_size(e)) +
              " bytes, more than any module holds (" +
              std::to_string(limits_.largest_member) + ")");
    Member m;
    m.name = name;
    m.index = index;
    if (warned)
      m.warning = reason(r_.a);
    names_ += sizeof m + m.name.size() + m.warning.size();
    if (names_ > limits_.names)
      r_.stop("more than " + archive_text::size_text(limits_.names) +
              " of names of members that may be modules: no transfer has so "
              "many");
    std::shared_ptr<Kept> kept;
    if (wanted == Interest::Kept)
      kept = keep(e, m);
    reader_.members_.push_back(std::move(m));
    reader_.kept_.push_back(std::move(kept));
  }

  std::shared_ptr<Kept> keep(archive_entry *e, Member &m) {
    const std::string &name = m.name;
    const bool stream = r_.source.stream;
    if (!m.warning.empty())
      r_.stop("damaged archive: member " + name + ": " + m.warning);
    if (stream && archive_entry_size_is_set(e) && declared(e) > room_)
      r_.stop(past_streamed(name, limits_));
    std::shared_ptr<Kept> kept = keep_member(r_, e, name, room_);
    m.kept = kept != nullptr;
    if (stream && !kept)
      r_.stop(past_streamed(name, limits_));
    // A zip may give a member's size in its central directory alone, at
    // its end: read as a stream, by the local headers, the member is
    // empty. No module is.
    if (stream && kept->size == 0 && r_.zip())
      r_.stop("member " + name +
              " reads as empty from a stream: this zip may give its size "
              "only in its central directory, at its end; give the archive "
              "as a file");
    return kept;
  }

  static std::uint64_t declared(archive_entry *e) {
    return static_cast<std::uint64_t>(archive_entry_size(e));
  }

  ArchiveReader &reader_;
  Reading &r_;
  const std::function<Interest(const std::string &)> &interest_;
  const Limits &limits_;
  // What a stream holds can be read only as it comes: every member to be
  // read is kept, within the larger room.
  std::size_t room_;
  std::size_t names_ = 0;
};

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
  if (given == "-" && !stream)
    source->start = place_of(fd);
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(source));
  Reading r(*source);
  Listing listing(*reader, r, interest);
  if (!listing.read(given == "-"))
    return nullptr;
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
    buffer = kept_member(kept_[i]);
  else if (source_->stream)
    fatal(source_->path, "member " + m.name +
                             " was passed over, and a stream cannot be "
                             "read again");
  else
    buffer = streamed_member(source_, m.index, m.name);
  return std::unique_ptr<std::istream>(new MemberStream(std::move(buffer)));
}
