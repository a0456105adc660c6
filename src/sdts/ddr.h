// What the cell module's data descriptive record says of its cells.
#ifndef VALDOREN_SDTS_DDR_H
#define VALDOREN_SDTS_DDR_H

#include <string>

// The format controls of the cell-values field (tag CVLS), as the DDR
// `ddr` writes them, when they plainly declare cells other than 16-bit
// binary integers ("(B(16))"), such as "(B(32))" or real numbers. Empty
// when the cells are 16-bit, and whenever the DDR cannot be read as far as
// those controls or they cannot be parsed: what is not plain stops nothing.
std::string foreign_cell_format(const std::string &ddr);

#endif
