// The three rasters: a table of nrows + 1 row pointers, each row its own
// block of ncols cells. The last row is made and released with the others
// though no stage uses it.
#include "valdoren.h"

#include "io/errors.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>

namespace {

// Rows come from the heap, which grows at its top. A page of fresh heap is
// mapped when first written, one fault per page, and on a virtual machine
// those faults cost more than the rows' own filling: about half the run of
// a large raster. So each time a row makes the heap grow, the new part is
// mapped at once with one call. Only a hint: where the kernel or the
// allocator does otherwise, pages are faulted in as usual.
class HeapGrowth {
public:
  HeapGrowth() : top_(::sbrk(0)) {}
  void after_allocation() {
#ifdef MADV_POPULATE_WRITE
    void *const top = ::sbrk(0);
    if (top == top_ || top == reinterpret_cast<void *>(-1))
      return;
    const std::uintptr_t page = 4096;
    const std::uintptr_t from =
        (reinterpret_cast<std::uintptr_t>(top_) + page - 1) & ~(page - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(top);
    if (to > from)
      (void)::madvise(reinterpret_cast<void *>(from), to - from,
                      MADV_POPULATE_WRITE);
    top_ = top;
#endif
  }

private:
  void *top_;
};

// Row tables start zeroed, so a raster whose making failed half way can be
// released like a whole one.
template <typename Cell> Cell **new_table(std::int16_t rows) {
  return new Cell *[static_cast<std::size_t>(rows) + 1]();
}

template <typename Cell> void release(Cell **table, std::int16_t rows) {
  for (std::int32_t i = 0; i <= rows; ++i)
    delete[] table[i];
  delete[] table;
}

} // namespace

void valdoren::allocate(std::int16_t **tempArray, std::int16_t rows,
                        std::int16_t columns) {
  HeapGrowth heap;
  for (std::int32_t j = 0; j <= rows; ++j) {
    tempArray[j] = new std::int16_t[static_cast<std::size_t>(columns)];
    heap.after_allocation();
  }
}

void valdoren::allocate2(BYTE **tempArray, std::int16_t rows,
                         std::int16_t columns) {
  HeapGrowth heap;
  for (std::int32_t j = 0; j <= rows; ++j) {
    tempArray[j] = new BYTE[static_cast<std::size_t>(columns)];
    heap.after_allocation();
  }
}

void valdoren::de_allocate(std::int16_t **tempArray, std::int16_t rows) {
  release(tempArray, rows);
}

void valdoren::de_allocate2(BYTE **tempArray, std::int16_t rows) {
  release(tempArray, rows);
}

void valdoren::setup_array(std::int16_t number_rows,
                           std::int16_t number_columns) {
  // Negative counts never get here: the LDEF reader refuses them.
  try {
    raw_array = new_table<std::int16_t>(number_rows);
    allocate(raw_array, number_rows, number_columns);
    processed_array = new_table<BYTE>(number_rows);
    allocate2(processed_array, number_rows, number_columns);
    mirror_array = new_table<BYTE>(number_rows);
    allocate2(mirror_array, number_rows, number_columns);
  } catch (const std::bad_alloc &) {
    // What was had goes first: the heap may be too full for the message.
    release_rasters();
    fatal(reading_, "not enough memory for a raster of " +
                        std::to_string(number_rows) + " rows and " +
                        std::to_string(number_columns) + " columns");
  }
}
