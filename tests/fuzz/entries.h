// The entry points the fuzz targets and the regression test share: each runs
// one stage of the converter's own code on one input and checks what the
// converter promises of it. A broken promise throws std::logic_error, which
// the fuzzer reports as a crash and the regression test as a failure.
#ifndef VALDOREN_FUZZ_ENTRIES_H
#define VALDOREN_FUZZ_ENTRIES_H

#include <cstddef>
#include <cstdint>

namespace fuzz_entry {

enum class Outcome {
  Done,    // the stage ran to its end
  Refused, // the converter stopped with a message
  Skipped  // the input asks for more work than a fuzz run may take
};

// The LDEF reader on the input as the whole module.
Outcome ldef(const std::uint8_t *data, std::size_t size);

// The CEL0 reader. Byte 0 gives the row count (modulo 65), bytes 1 and 2
// (high byte first) the column count (modulo 601); the rest is the module.
Outcome cel0(const std::uint8_t *data, std::size_t size);
constexpr std::size_t cel0_header = 3;
constexpr int cel0_max_rows = 64;
constexpr int cel0_max_columns = 600;

// The whole batch conversion to an image. Bytes 0 and 1 (high byte first)
// give the LDEF module's length; it follows, and the rest is the CEL0 module.
Outcome convert(const std::uint8_t *data, std::size_t size);
constexpr std::size_t convert_header = 2;
// Rasters above this many cells are skipped: they only cost time.
constexpr long convert_max_cells = 1L << 18;

// The ISO 8211 reader on the input as a whole module, every record read;
// then the three reference modules' readers on the same bytes.
Outcome iso8211(const std::uint8_t *data, std::size_t size);

// A transfer packed in a whole archive (tar, plain or compressed, or zip):
// found, converted to an image and its reference modules read, as the
// command line does with an archive. A fuzz run decompresses less than the
// program may.
Outcome archive(const std::uint8_t *data, std::size_t size);
constexpr std::uint64_t archive_max_content = std::uint64_t{64} << 20;

} // namespace fuzz_entry

#endif
