// The three rasters: a table of nrows + 1 row pointers, each row ncols
// cells. The last row is made and released with the others though no stage
// uses it.
//
// A raster's rows lie in one block, each row pointer at its own part. A
// block that large comes straight from the kernel as pages that are mapped
// only when first written, so memory grows with the rows actually read and
// not with the counts the LDEF module claims: a module that claims 32767 x
// 16365 cells and holds 471 rows costs the 471 rows, and fails at row 472.
#include "valdoren.h"

#include "io/errors.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

// Row tables start zeroed, so a raster whose making failed half way can be
// released like a whole one.
template <typename Cell> Cell **new_table(std::int16_t rows) {
  return new Cell *[static_cast<std::size_t>(rows) + 1]();
}

template <typename Cell>
void make_rows(Cell **table, std::int16_t rows, std::int16_t columns) {
  const std::size_t width = static_cast<std::size_t>(columns);
  const std::size_t count = static_cast<std::size_t>(rows) + 1;
  Cell *const block = new Cell[count * width];
  for (std::size_t j = 0; j < count; ++j)
    table[j] = block + j * width;
}

// Row 0 holds the block.
template <typename Cell> void release(Cell **table) {
  delete[] table[0];
  delete[] table;
}

} // namespace

void valdoren::allocate(std::int16_t **tempArray, std::int16_t rows,
                        std::int16_t columns) {
  make_rows(tempArray, rows, columns);
}

void valdoren::allocate2(BYTE **tempArray, std::int16_t rows,
                         std::int16_t columns) {
  make_rows(tempArray, rows, columns);
}

void valdoren::de_allocate(std::int16_t **tempArray, std::int16_t) {
  release(tempArray);
}

void valdoren::de_allocate2(BYTE **tempArray, std::int16_t) {
  release(tempArray);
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
