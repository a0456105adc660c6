// A transfer whose reference modules place it, so that every image goes in
// place with its three sidecars.
#ifndef VALDOREN_TEST_PLACED_TRANSFER_H
#define VALDOREN_TEST_PLACED_TRANSFER_H

#include "scratch.h"

#include <string>

// Makes the folder `name` in `dir`: the sample's LDEF and CEL0 modules
// (links) and IREF, RSDF and XREF modules, under prefix 0042. Returns its
// path.
std::string write_placed_transfer(const ScratchDir &dir,
                                  const std::string &name);

#endif
