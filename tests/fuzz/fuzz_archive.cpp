// libFuzzer target: a transfer inside a whole archive (entries.h).
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  fuzz_entry::archive(data, size);
  return 0;
}
