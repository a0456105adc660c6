// The members of a tar or zip archive, read in place through libarchive:
// nothing from the archive is ever written to disk, and a member's name is
// only ever a name.
#ifndef VALDOREN_ARCHIVE_ARCHIVE_H
#define VALDOREN_ARCHIVE_ARCHIVE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ArchiveReader {
public:
  // What reading one archive may cost.
  struct Limits {
    // Bytes of kept members in memory at once, all members together.
    std::size_t budget = std::size_t{4} << 20;
    // A listed member declaring more is refused at its header; a fed one
    // that holds more is stopped there.
    std::uint64_t largest_member = UINT64_MAX;
    // Bytes of content after decompression, all readings of the archive
    // together (the listing and every feed): the tar stream inside gzip,
    // bzip2 or xz, and the zip members read.
    std::uint64_t content = std::uint64_t{4} << 30;
    // Text of the listed members' names (and what each costs besides).
    std::size_t names = std::size_t{1} << 20;
  };

  // What the caller makes of a regular member, by its name: passed over
  // (its name is not kept), listed, or listed and kept in memory.
  enum class Interest { None, Listed, Kept };

  struct Member {
    std::string name;      // as the archive spells it
    std::size_t index = 0; // its place among all the archive's entries
    int memory = -1;       // a memory file with the member's bytes, or -1
    std::string warning;   // libarchive's warning at its header, if any
  };

  // Reads the listing of the archive at `path`: a tar (plain, gzip, bzip2 or
  // xz) or a zip, told by its content. Null when the file is neither. Only
  // the regular members that `interest` lists are kept in the listing; those
  // it keeps are read into memory while they fit in the budget, the rest
  // are fed from a second reading when opened. Stops, naming `path`, on a
  // damaged archive (with libarchive's reason), on an encrypted member and
  // on anything past the limits.
  static std::unique_ptr<ArchiveReader>
  open(const std::string &path,
       const std::function<Interest(const std::string &)> &interest,
       const Limits &limits);

  ~ArchiveReader();
  ArchiveReader(const ArchiveReader &) = delete;
  ArchiveReader &operator=(const ArchiveReader &) = delete;

  const std::vector<Member> &members() const { return members_; }

  // A path that reads as listed member `i` while the reader lives. A kept
  // member is a memory file, a regular file like any other. Any other is a pipe
  // that a thread fills from a second reading of the archive: it is read once,
  // forward, and its first 4096 bytes (or all, when fewer) come in one
  // piece, so a reader may step back within them.
  std::string open_member(std::size_t i);

  // Ends every feed. Stops, naming the archive, when one found its member
  // damaged or went past a limit: what the reader of the pipe saw was then
  // only a part of it.
  void finish();

private:
  ArchiveReader(std::string path, const Limits &limits)
      : path_(std::move(path)), limits_(limits) {}

  struct Feed {
    int read_end = -1;
    std::thread thread;
    std::string failure; // what went wrong, set by the thread
  };

  std::string path_;
  Limits limits_;
  // Bytes of content decompressed so far, by all readings.
  std::atomic<std::uint64_t> content_{0};
  int own_fd_ = -1;   // the archive, kept open for the second readings
  std::string again_; // the path that opens it again
  std::vector<Member> members_;
  std::vector<std::unique_ptr<Feed>> feeds_;
};

#endif
