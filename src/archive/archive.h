// The members of a tar or zip archive, read in place through libarchive:
// nothing from the archive is ever written to disk, and a member's name is
// only ever a name.
#ifndef VALDOREN_ARCHIVE_ARCHIVE_H
#define VALDOREN_ARCHIVE_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

class ArchiveReader {
public:
  // What reading one archive may cost.
  struct Limits {
    // Bytes of kept members in memory at once, all members together.
    std::size_t budget = std::size_t{4} << 20;
    // A listed member declaring more is refused at its header; one that
    // holds more is stopped there.
    std::uint64_t largest_member = UINT64_MAX;
    // Bytes of content after decompression, all readings of the archive
    // together (the listing and every member's stream): the tar stream
    // inside gzip, bzip2 or xz, and the zip members read.
    std::uint64_t content = std::uint64_t{4} << 30;
    // Text of the listed members' names (and what each costs besides).
    std::size_t names = std::size_t{1} << 20;
    // Bytes of kept members in memory at once when the archive is a stream,
    // read only once: room for the largest cell module the converter takes.
    std::size_t streamed = std::size_t{1} << 30;
  };

  // What the caller makes of a regular member, by its name: passed over
  // (its name is not kept), listed, or listed to be read. A member to be
  // read is kept in memory while it fits in the budget; one that does not
  // is read through as the archive is listed, so that its damage stops the
  // run before any of it is used.
  enum class Interest { None, Listed, Kept };

  struct Member {
    std::string name;      // as the archive spells it
    std::size_t index = 0; // its place among all the archive's entries
    bool kept = false;     // its bytes are in memory
    std::string warning;   // libarchive's warning at its header, if any
  };

  // Reads the listing of the archive at `path` ("-": standard input, named
  // so in messages): a tar, plain or in any compression this libarchive
  // reads by itself, or a zip, told by its content. Null when the file does
  // not open, is a folder, or is a regular file that is no archive. A pipe,
  // FIFO or device is a stream, read once: every member to be read is kept
  // then, within `streamed`, and anything but an archive in it stops the
  // run. Only the regular members that `interest` lists are kept in the
  // listing. Stops, naming `path`, on a damaged archive (with libarchive's
  // reason), on a compression this libarchive cannot read, on an encrypted
  // member, on a terminal and on anything past the limits.
  static std::unique_ptr<ArchiveReader>
  open(const std::string &path,
       const std::function<Interest(const std::string &)> &interest,
       const Limits &limits);

  ~ArchiveReader();
  ArchiveReader(const ArchiveReader &) = delete;
  ArchiveReader &operator=(const ArchiveReader &) = delete;

  const std::vector<Member> &members() const { return members_; }
  // The archive's name in messages: "standard input" for "-".
  const std::string &shown() const;

  // A stream that reads as listed member `i`; it may outlive the reader. A
  // kept member is read from memory (a stream's other members cannot be
  // read: that stops the run). Any other is read from a reading of
  // the archive of its own, as the stream is read: damage or a limit met on
  // the way stops the run from within that read (the stream's buffer throws
  // the Stop, naming the archive).
  std::unique_ptr<std::istream> open_member(std::size_t i) const;

  // The open archive and what all its readings have decompressed, shared
  // with the streams; a kept member's bytes.
  struct Source;
  struct Kept;

private:
  class Listing;

  explicit ArchiveReader(std::shared_ptr<Source> source)
      : source_(std::move(source)) {}

  std::shared_ptr<Source> source_;
  std::vector<Member> members_;
  // The bytes of each member, null unless kept.
  std::vector<std::shared_ptr<Kept>> kept_;
};

#endif
