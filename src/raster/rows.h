// A raster: a table of rows + 1 row pointers, each row `columns` cells. The
// last row is made and released with the others though no stage uses it.
//
// A raster's rows lie in one block, each row pointer at its own part. A
// block that large comes straight from the kernel as pages that are mapped
// only when first written, so memory grows with the rows actually read and
// not with the counts the LDEF module claims: a module that claims 32767 x
// 16365 cells and holds 471 rows costs the 471 rows, and fails at row 472.
#ifndef VALDOREN_RASTER_ROWS_H
#define VALDOREN_RASTER_ROWS_H

#include <cstddef>
#include <cstdint>

namespace raster {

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

} // namespace raster

#endif
