/*
 * Fills a folder with the sample's two modules, linked or copied, and three generated reference
 * modules that give them a place on the ground. The folder must not exist yet when it is named.
 */
#include "placed_transfer.h"

#include "harness.h"
#include "reference_modules.h"

#include <stdexcept>
#include <sys/stat.h>

std::string write_placed_transfer(const ScratchDir &dir,
                                  const std::string &name,
                                  const Placement &how) {
  const std::string folder = name.empty() ? dir.path() : dir.file(name);
  // Names are relative to `dir`, so a named folder needs its prefix: "a" gives "a/0042LDEF.DDF".
  const std::string in = name.empty() ? "" : name + "/";
  if (!name.empty() && ::mkdir(folder.c_str(), 0777) != 0)
    throw std::runtime_error("cannot make " + folder);
  if (how.copied) {
    dir.write(in + "0042LDEF.DDF", read_file(sample_ldef()));
    dir.write(in + "0042CEL0.DDF", read_file(sample_cel0()));
  } else {
    dir.link(in + "0042LDEF.DDF", sample_ldef());
    dir.link(in + "0042CEL0.DDF", sample_cel0());
  }
  reference_modules::Iref i;
  i.xorg = "500000";
  i.yorg = "4000000";
  i.xhrs = how.spacing;
  i.yhrs = how.spacing;
  const bool mixed = how.mixed_case;
  dir.write(in + (mixed ? "0042iref.ddf" : "0042IREF.DDF"),
            reference_modules::iref_module(i));
  dir.write(in + (mixed ? "0042Rsdf.DDF" : "0042RSDF.DDF"),
            reference_modules::rsdf_binary_module(1005, 2995));
  dir.write(in + (mixed ? "0042XREF.ddf" : "0042XREF.DDF"),
            reference_modules::xref_module("UTM", "NAX", "17"));
  // Set outright, since the umask may have narrowed the modes. Only for copies: chmod follows
  // links and would change the sample itself.
  if (how.copied) {
    ::chmod(folder.c_str(), 0755);
    for (const std::string &module : names_in(folder))
      ::chmod((folder + "/" + module).c_str(), 0644);
  }
  return folder;
}
