// Finding a transfer's LDEF and CEL0 modules from what the user names: the
// transfer's folder or any of its modules.
#ifndef VALDOREN_APP_TRANSFER_H
#define VALDOREN_APP_TRANSFER_H

#include "converter/job.h"

#include <istream>
#include <memory>
#include <string>

// The job's LDEF and CEL0 paths for TRANSFER, or a stop naming it.
BatchJob find_transfer(const std::string &transfer);

// The reference modules (IREF, RSDF, XREF) beside an LDEF module, found by
// its four-character prefix in any letter case, and the LDEF module itself,
// which says which point of a cell they give. When one is not found the
// paths are empty and `missing` says why; a folder the system does not let
// us read stops the run.
struct ReferenceModules {
  std::string ldef, iref, rsdf, xref;
  // Modules already open (an archive's members), read in place of the paths.
  std::shared_ptr<std::istream> ldef_in, iref_in, rsdf_in, xref_in;
  // Their names in messages where the paths are not (an archive's members);
  // empty: the paths.
  std::string ldef_shown, iref_shown, rsdf_shown, xref_shown;
  std::string missing;
};
ReferenceModules find_reference_modules(const std::string &ldef);

#endif
