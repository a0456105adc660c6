// The converter's three rasters, each a table of nrows + 1 rows (see
// raster/rows.h).
#include "valdoren.h"

#include "io/errors.h"
#include "raster/rows.h"

#include <cstdint>
#include <new>
#include <string>

using raster::make_rows;
using raster::new_table;
using raster::release;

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
    fatal_no_memory(reading_, "not enough memory for a raster of " +
                                  std::to_string(number_rows) + " rows and " +
                                  std::to_string(number_columns) + " columns");
  }
}
