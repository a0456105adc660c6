// A transfer whose reference modules place it, so that every image goes in
// place with its three sidecars.
#ifndef VALDOREN_TEST_PLACED_TRANSFER_H
#define VALDOREN_TEST_PLACED_TRANSFER_H

#include "scratch.h"

#include <string>

// How the transfer is laid down; by default the sample's modules linked,
// 30 m cells, the names in capitals.
struct Placement {
  std::string spacing = "30.0"; // the cells' size in metres, both ways
  // The sample's modules copied, and everything readable by anybody, for a
  // run as another user; links otherwise.
  bool copied = false;
  // The reference modules named in mixed letter case (0042iref.ddf,
  // 0042Rsdf.DDF, 0042XREF.ddf), as a copy off another system has them.
  bool mixed_case = false;
};

// Makes the folder `name` in `dir` (or fills `dir` itself when `name` is
// empty): the sample's LDEF and CEL0 modules and IREF, RSDF and XREF
// modules, under prefix 0042. Returns its path.
std::string write_placed_transfer(const ScratchDir &dir,
                                  const std::string &name,
                                  const Placement &how = {});

// A placed transfer in a scratch folder of its own.
struct PlacedTransfer {
  explicit PlacedTransfer(const Placement &how = {}) {
    write_placed_transfer(dir, "", how);
  }
  std::string path() const { return dir.path(); }
  ScratchDir dir;
};

#endif
