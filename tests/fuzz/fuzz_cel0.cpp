// libFuzzer target: the CEL0 reader, counts from the first bytes (entries.h).
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  fuzz_entry::cel0(data, size);
  return 0;
}
