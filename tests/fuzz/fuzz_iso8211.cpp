// libFuzzer target: the ISO 8211 reader and the reference modules' readers
// on arbitrary bytes (entries.h).
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  fuzz_entry::iso8211(data, size);
  return 0;
}
