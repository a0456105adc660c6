// Many transfers in one run: --outdir DIR TRANSFER... writes DIR/NAME.tga
// for each, several at a time, with a progress line on a terminal.
#ifndef VALDOREN_CLI_CATALOGUE_H
#define VALDOREN_CLI_CATALOGUE_H

#include "cli/options.h"

// Converts every transfer in `a.files` into `a.outdir`; returns the exit
// status: 0 all done, 1 any transfer failed or nothing could start.
int run_catalogue(const Arguments &a);

#endif
