// One reading of the archive through libarchive, with its own callbacks:
// they count what the decompression has given so far and stop it past the
// limit. A gzip's tar comes inflated by GzipInflation; every other
// compression is libarchive's.
#ifndef VALDOREN_ARCHIVE_READING_H
#define VALDOREN_ARCHIVE_READING_H

#include "archive/file_bytes.h"
#include "archive/gzip_inflation.h"
#include "archive/source.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <memory>
#include <string>

struct Reading {
  archive *a = archive_read_new();
  ArchiveReader::Source &source;
  FileBytes file;
  // Set when the archive is a gzip.
  std::unique_ptr<GzipInflation> gzip;
  std::uint64_t counted = 0;
  bool over = false; // the limit was passed

  explicit Reading(ArchiveReader::Source &s) : source(s), file(s) {}
  ~Reading() { archive_read_free(a); }
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;

  // Opens the archive for libarchive: false when it does not open (failure()
  // or unrecognised() says why).
  bool open();

  // False once the readings have gone past the limit.
  bool add(std::uint64_t bytes);
  // Counts the decompressed stream consumed since the last call.
  bool count();
  // Counts member bytes the format itself decompressed (a zip's).
  bool count_member_bytes(std::size_t bytes);
  bool zip() const;

  // What a failed call of libarchive's means: a gzip trailer that does not
  // match, past the limit, want of memory, or damage.
  std::string failure(const std::string &member = "") const;
  // Whether libarchive failed for want of memory (its decompressors ask for
  // theirs as they start: xz up to 65 MiB), which a reading beside fewer
  // others may not meet.
  bool out_of_memory() const;
  // Stops the run with `what`, naming the archive: an OutOfMemory where
  // libarchive ran out of memory.
  [[noreturn]] void fail(const std::string &what) const;
  // Neither a compression nor a format recognised in a file that reads:
  // some other kind of file. A compressed file whose content is no archive
  // is a damaged archive.
  bool unrecognised() const;
  // The compression a file that reads as no archive begins with, when this
  // libarchive cannot read it; null otherwise.
  const char *unsupported_compression() const;

  // Stops the run with `what`, naming the archive; a gzip's bent trailer,
  // anywhere in the file, is told first, before what its damage led to.
  [[noreturn]] void stop(const std::string &what);
  // The rest of a gzip through its inflation, to check its trailers: stops
  // the run on a bent one, or on a file that does not read.
  void finish();
};

// libarchive's reason on one line: some of its messages end in a newline.
std::string reason(archive *a);

std::string member_name(archive_entry *e);

#endif
