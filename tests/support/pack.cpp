/*
 * Writes an archive to disk by taking libarchive's writer through its fixed order of calls:
 * format, filter and their options, then open, then a header and the data of each member, then
 * close. The status of a step goes to one helper that turns a failure into an exception, so a test
 * does not go on with a broken archive. A member's content is its own bytes or a run of zeros made
 * while writing, so that huge members need little memory.
 */
#include "pack.h"

#include "harness.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace pack {

namespace {

// libarchive's codes fall as the trouble grows (ARCHIVE_OK 0, ARCHIVE_WARN -20, ARCHIVE_FAILED
// -25, ARCHIVE_FATAL -30): a warning passes, anything below it throws.
void check(archive *a, int status, const char *step) {
  if (status < ARCHIVE_WARN)
    throw std::runtime_error(
        std::string(step) + ": " +
        (archive_error_string(a) ? archive_error_string(a) : "failed"));
}

} // namespace

Member file(const std::string &name, const std::string &path) {
  return Member{name, read_file(path), 0};
}

void write(const std::string &path, Kind kind,
           const std::vector<Member> &members) {
  // Owned, so that the writer is freed also when a check below throws.
  std::unique_ptr<archive, int (*)(archive *)> owned(archive_write_new(),
                                                     archive_write_free);
  archive *a = owned.get();
  const bool zip = kind == Kind::Zip || kind == Kind::ZipStored ||
                   kind == Kind::EncryptedZip;
  check(a,
        zip ? archive_write_set_format_zip(a)
            : archive_write_set_format_pax_restricted(a),
        "format");
  if (kind == Kind::TarGz) {
    check(a, archive_write_add_filter_gzip(a), "gzip");
    // Fast, for the members of zeros.
    check(a,
          archive_write_set_filter_option(a, "gzip", "compression-level", "1"),
          "gzip level");
  }
  if (kind == Kind::TarBz2)
    check(a, archive_write_add_filter_bzip2(a), "bzip2");
  if (kind == Kind::TarXz || kind == Kind::TarXzLargest)
    check(a, archive_write_add_filter_xz(a), "xz");
  if (kind == Kind::TarXzLargest)
    check(a, archive_write_set_filter_option(a, "xz", "compression-level", "9"),
          "xz level");
  if (kind == Kind::ZipStored)
    check(a, archive_write_set_format_option(a, "zip", "compression", "store"),
          "store");
  if (kind == Kind::EncryptedZip) {
    check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"),
          "encryption");
    check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
  }
  check(a, archive_write_open_filename(a, path.c_str()), "open");
  for (const Member &m : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry *)> e(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // `zeros` wins over `bytes` when both are set.
    const std::size_t size = m.zeros ? m.zeros : m.bytes.size();
    // The header goes out before the data, so the size is declared ahead. For 1000 bytes with
    // `sparse` 3000 it says 3000, though only 1000 bytes are written.
    archive_entry_set_size(e.get(),
                           static_cast<la_int64_t>(m.sparse ? m.sparse : size));
    if (m.sparse) {
      archive_entry_sparse_add_entry(e.get(), 0,
                                     static_cast<la_int64_t>(m.bytes.size()));
      // The hole's end, as a region of no bytes.
      archive_entry_sparse_add_entry(e.get(), static_cast<la_int64_t>(m.sparse),
                                     0);
    }
    check(a, archive_write_header(a, e.get()), "header");
    if (!m.zeros) {
      // This call returns a count of bytes or a negative code, so a failure is handed to check as
      // a fatal status.
      if (archive_write_data(a, m.bytes.data(), m.bytes.size()) < 0)
        check(a, ARCHIVE_FATAL, "data");
      continue;
    }
    // Written in pieces of at most 1 MiB: 2.5 MiB of zeros go out as 1, 1 and 0.5 MiB.
    const std::string block(1 << 20, '\0');
    for (std::size_t left = m.zeros; left > 0;) {
      const std::size_t n = left < block.size() ? left : block.size();
      if (archive_write_data(a, block.data(), n) < 0)
        check(a, ARCHIVE_FATAL, "data");
      left -= n;
    }
  }
  // Closing writes what ends the archive, such as a zip's central directory. It is checked here
  // because the deleter drops the status it gets.
  check(a, archive_write_close(a), "close");
}

} // namespace pack
