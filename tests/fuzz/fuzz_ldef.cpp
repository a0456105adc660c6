// libFuzzer target: the LDEF reader on arbitrary bytes (entries.h).
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  fuzz_entry::ldef(data, size);
  return 0;
}
