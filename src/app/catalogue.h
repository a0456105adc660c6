// Many transfers in one run: --outdir DIR TRANSFER... writes DIR/NAME.tga
// for each, several at a time, with a progress line on a terminal.
#ifndef VALDOREN_APP_CATALOGUE_H
#define VALDOREN_APP_CATALOGUE_H

#include "app/settings.h"

#include <string>
#include <vector>

// Converts every one of `transfers` into `a.outdir`; returns the exit
// status: 0 all done, 1 any transfer failed or nothing could start.
int run_catalogue(const Settings &a, const std::vector<std::string> &transfers);

#endif
