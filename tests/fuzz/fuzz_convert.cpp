// libFuzzer target: a whole conversion to an image (entries.h).
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  fuzz_entry::convert(data, size);
  return 0;
}
