/*
 * Fills a new folder with links to the sample's modules and freshly written reference modules. The
 * folder is made first, since the rest goes inside it, and an existing one of that name makes
 * mkdir fail and this throw.
 */
#include "placed_transfer.h"

#include "harness.h"
#include "reference_modules.h"

#include <stdexcept>
#include <sys/stat.h>

std::string write_placed_transfer(const ScratchDir &dir,
                                  const std::string &name) {
  const std::string folder = dir.file(name);
  if (::mkdir(folder.c_str(), 0777) != 0)
    throw std::runtime_error("cannot make " + folder);
  dir.link(name + "/0042LDEF.DDF", sample_ldef());
  dir.link(name + "/0042CEL0.DDF", sample_cel0());
  reference_modules::Iref i;
  i.xorg = "500000";
  i.yorg = "4000000";
  dir.write(name + "/0042IREF.DDF", reference_modules::iref_module(i));
  dir.write(name + "/0042RSDF.DDF",
            reference_modules::rsdf_binary_module(1005, 2995));
  dir.write(name + "/0042XREF.DDF",
            reference_modules::xref_module("UTM", "NAX", "17"));
  return folder;
}
