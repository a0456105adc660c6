// The three rasters: a table of nrows + 1 row pointers, each row its own
// block of ncols cells. The last row is made and released with the others
// though no stage uses it.
#include "valdoren.h"

#include <new>
#include <string>

namespace {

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
  for (std::int32_t j = 0; j <= rows; ++j)
    tempArray[j] = new std::int16_t[static_cast<std::size_t>(columns)];
}

void valdoren::allocate2(BYTE **tempArray, std::int16_t rows,
                         std::int16_t columns) {
  for (std::int32_t j = 0; j <= rows; ++j)
    tempArray[j] = new BYTE[static_cast<std::size_t>(columns)];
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
    fatal(reading_, "not enough memory for a raster of " +
                        std::to_string(number_rows) + " rows and " +
                        std::to_string(number_columns) + " columns");
  }
}
