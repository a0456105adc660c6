// Archives made by the tests at run time, through libarchive's writer: the
// real transfer is packed where a test needs it, never kept packed.
#ifndef VALDOREN_TEST_PACK_H
#define VALDOREN_TEST_PACK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// ZipStored: members stored uncompressed, so that a test can find and bend
// their bytes in the archive. TarXzLargest: xz's largest preset, whose
// 64 MiB dictionary takes 65 MiB to inflate whatever the content.
enum class Kind {
  Tar,
  TarGz,
  TarBz2,
  TarXz,
  TarXzLargest,
  Zip,
  ZipStored,
  EncryptedZip
};

struct Member {
  std::string name;
  std::string bytes;     // the content, unless `zeros` is set
  std::size_t zeros = 0; // a content of this many zero bytes, made on the fly
  // A sparse member (tar only) declaring this size: `bytes` at its start,
  // then a hole to the end.
  std::uint64_t sparse = 0;
};

// A member with the content of the file at `path`.
Member file(const std::string &name, const std::string &path);

// Writes the archive; throws std::runtime_error with libarchive's reason.
void write(const std::string &archive, Kind kind,
           const std::vector<Member> &members);

} // namespace pack

#endif
