// Many transfers in one run: --outdir DIR TRANSFER... writes DIR/NAME.tga
// for each, several at a time, with a progress line on a terminal.
#ifndef VALDOREN_CLI_CATALOGUE_H
#define VALDOREN_CLI_CATALOGUE_H

#include "cli/options.h"

#include <string>

// The NAME a transfer's image gets: a folder's name without its extensions
// ("8821.sdts" gives "8821"), or for a module's path the module's prefix
// ("a/8821CATD.DDF" gives "8821"). "" when the path names nothing.
std::string image_name(const std::string &transfer);

// Converts every transfer in `a.files` into `a.outdir`; returns the exit
// status: 0 all done, 1 any transfer failed or nothing could start.
int run_catalogue(const Arguments &a);

#endif
