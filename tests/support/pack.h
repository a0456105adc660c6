// Archives made by the tests at run time, through libarchive's writer: the
// real transfer is packed where a test needs it, never kept packed.
#ifndef VALDOREN_TEST_PACK_H
#define VALDOREN_TEST_PACK_H

#include <cstddef>
#include <string>
#include <vector>

namespace pack {

enum class Kind { Tar, TarGz, TarBz2, TarXz, Zip, EncryptedZip };

struct Member {
  std::string name;
  std::string bytes;     // the content, unless `zeros` is set
  std::size_t zeros = 0; // a content of this many zero bytes, made on the fly
};

// A member with the content of the file at `path`.
Member file(const std::string &name, const std::string &path);

// Writes the archive; throws std::runtime_error with libarchive's reason.
void write(const std::string &archive, Kind kind,
           const std::vector<Member> &members);

} // namespace pack

#endif
