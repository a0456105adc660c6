#include "archive/members.h"

#include "io/errors.h"

#include <cstring>

namespace {

using Kept = ArchiveReader::Kept;
using Source = ArchiveReader::Source;

// What a hole reads as.
char zeros[block_bytes];

// Room in `run` for `n` more bytes, its memory at most `most`; a first run
// starts with `first`, the member's size as its header declares it.
void reserve(Kept::Run &run, std::size_t n, std::size_t most,
             std::size_t first) {
  const std::size_t end = run.size + n;
  if (end <= run.capacity)
    return;
  std::size_t grown = 2 * run.capacity > end ? 2 * run.capacity : end;
  grown = grown > first ? grown : first;
  run.capacity = grown < most ? grown : most;
  std::unique_ptr<char[]> larger(new char[run.capacity]);
  if (run.size > 0)
    std::memcpy(larger.get(), run.data.get(), run.size);
  run.data = std::move(larger);
}

// One block of the member, `n` bytes at `at`, kept: false when it does not
// fit in `room`. The blocks come in order; a gap before one is a hole.
bool add_block(Kept &kept, std::uint64_t at, const void *bytes, std::size_t n,
               std::size_t room, std::size_t first) {
  kept.size = at + n > kept.size ? at + n : kept.size;
  if (n == 0)
    return true;
  if (kept.held > room || n > room - kept.held)
    return false;
  if (kept.runs.empty() || kept.runs.back().end() != at)
    kept.runs.push_back(Kept::Run{at, nullptr, 0, 0});
  Kept::Run &run = kept.runs.back();
  reserve(run, n, room - (kept.held - run.size), first);
  std::memcpy(run.data.get() + run.size, bytes, n);
  run.size += n;
  kept.held += n;
  return true;
}

// A kept member: its runs read in place, and its holes as zeros.
class KeptMember : public std::streambuf {
public:
  explicit KeptMember(std::shared_ptr<const Kept> kept)
      : kept_(std::move(kept)) {
    next_area();
  }

protected:
  int_type underflow() override {
    if (gptr() < egptr() || next_area())
      return traits_type::to_int_type(*gptr());
    return traits_type::eof();
  }

private:
  // The bytes from `next_` on, up to the next run or hole: false at the end.
  bool next_area() {
    const std::uint64_t at = next_;
    if (at >= kept_->size)
      return false;
    const std::vector<Kept::Run> &runs = kept_->runs;
    while (run_ < runs.size() && runs[run_].end() <= at)
      ++run_;
    // Read only: the stream never writes into its buffer.
    char *start = zeros;
    std::uint64_t to = run_ < runs.size() ? runs[run_].at : kept_->size;
    if (run_ < runs.size() && runs[run_].at <= at) {
      start = runs[run_].data.get() + (at - runs[run_].at);
      to = runs[run_].end();
    } else if (to - at > block_bytes) {
      to = at + block_bytes;
    }
    setg(start, start, start + (to - at));
    next_ = to;
    return true;
  }

  std::shared_ptr<const Kept> kept_;
  std::size_t run_ = 0;    // the first run that may lie ahead
  std::uint64_t next_ = 0; // where in the member the buffer's bytes end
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
    if (!reading_.open())
      reading_.fail(reading_.failure());
    archive_entry *e = nullptr;
    for (std::size_t i = 0; i <= index; ++i)
      if (archive_read_next_header(reading_.a, &e) < ARCHIVE_WARN ||
          !reading_.count())
        reading_.fail(reading_.failure());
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
      if (got < 0 ||
          !reading_.count_member_bytes(static_cast<std::size_t>(got)) ||
          !reading_.count())
        reading_.fail(reading_.failure(name_));
      total_ += static_cast<std::uint64_t>(got);
      if (total_ > source_->limits.largest_member)
        fatal(source_->path,
              archive_text::too_large(name_, source_->limits.largest_member));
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

} // namespace

std::shared_ptr<Kept> keep_member(Reading &r, archive_entry *e,
                                  const std::string &name, std::size_t &room) {
  const Source &source = r.source;
  const std::uint64_t largest = source.limits.largest_member;
  const auto declared = archive_entry_size_is_set(e)
                            ? static_cast<std::uint64_t>(archive_entry_size(e))
                            : 0;
  // Memory grows with the bytes that come, not with what a header declares.
  const auto first = static_cast<std::size_t>(
      declared < source.limits.budget ? declared : source.limits.budget);
  std::shared_ptr<Kept> kept;
  if (declared <= room)
    kept = std::make_shared<Kept>();
  for (;;) {
    const void *block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int got = archive_read_data_block(r.a, &block, &size, &offset);
    if (got == ARCHIVE_EOF)
      break;
    // A warning is damage too: a zip member whose checksum fails.
    if (got != ARCHIVE_OK || !r.count_member_bytes(size) || !r.count())
      r.stop(r.failure(name));
    const auto at = static_cast<std::uint64_t>(offset);
    if (at > largest || size > largest - at)
      r.stop(archive_text::too_large(name, largest));
    // libarchive gives a sparse member's blocks in order; one that steps
    // back is damage, as it is to the member's stream.
    if (kept && at < kept->size)
      r.stop("damaged archive: member " + name +
             ": Encountered out-of-order sparse blocks");
    if (kept && !add_block(*kept, at, block, size, room, first))
      kept.reset();
  }
  if (kept) {
    kept->size = kept->size > declared ? kept->size : declared;
    room -= kept->held;
  }
  return kept;
}

std::unique_ptr<std::streambuf>
kept_member(std::shared_ptr<const ArchiveReader::Kept> kept) {
  return std::unique_ptr<std::streambuf>(new KeptMember(std::move(kept)));
}

std::unique_ptr<std::streambuf>
streamed_member(std::shared_ptr<ArchiveReader::Source> source,
                std::size_t index, const std::string &name) {
  return std::unique_ptr<std::streambuf>(
      new StreamedMember(std::move(source), index, name));
}
