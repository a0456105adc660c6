// The members of a tar or zip archive, read in place through libarchive:
// nothing from the archive is ever written to disk, and a member's name is
// only ever a name.
#ifndef VALDOREN_ARCHIVE_ARCHIVE_H
#define VALDOREN_ARCHIVE_ARCHIVE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ArchiveReader {
public:
  // Bytes of wanted members kept in memory at once, all members together.
  static constexpr std::size_t default_budget = std::size_t{4} << 20;

  struct Member {
    std::string name; // as the archive spells it
    bool regular = false;
    int memory = -1; // a memory file with the member's bytes, or -1
  };

  // Reads the listing of the archive at `path`: a tar (plain, gzip, bzip2 or
  // xz) or a zip, told by its content. Null when the file is neither. The
  // regular members that `wanted` names are kept in memory while they fit
  // in `budget` bytes; the rest are fed from a second reading when opened.
  // Stops, naming `path`, on a damaged archive (with libarchive's reason)
  // and on an encrypted member.
  static std::unique_ptr<ArchiveReader>
  open(const std::string &path,
       const std::function<bool(const std::string &)> &wanted,
       std::size_t budget = default_budget);

  ~ArchiveReader();
  ArchiveReader(const ArchiveReader &) = delete;
  ArchiveReader &operator=(const ArchiveReader &) = delete;

  const std::vector<Member> &members() const { return members_; }

  // A path that reads as member `i` while the reader lives. A kept member is
  // a memory file, a regular file like any other. Any other is a pipe that
  // a thread fills from a second reading of the archive: it is read once,
  // forward, and its first 4096 bytes (or all, when fewer) come in one
  // piece, so a reader may step back within them.
  std::string open_member(std::size_t i);

  // Ends every feed. Stops, naming the archive, when one found its member
  // damaged: what the reader of the pipe saw was then only a part of it.
  void finish();

private:
  explicit ArchiveReader(std::string path) : path_(std::move(path)) {}

  struct Feed {
    int read_end = -1;
    std::thread thread;
    std::string failure; // libarchive's reason, set by the thread
  };

  std::string path_;
  int own_fd_ = -1;   // the archive, kept open for the second readings
  std::string again_; // the path that opens it again
  std::vector<Member> members_;
  std::vector<std::unique_ptr<Feed>> feeds_;
};

#endif
