#include "cli/options.h"

const char usage_text[] =
    "usage: valdoren [OPTIONS] LDEF CEL0 OUTPUT.tga\n"
    "       valdoren [OPTIONS] TRANSFER OUTPUT.tga\n"
    "       valdoren [OPTIONS] ARCHIVE OUTPUT.tga\n"
    "       valdoren            (no arguments: the interactive dialogue)\n";

const char help_text[] =
    "\n"
    "Converts a USGS 7.5-minute SDTS DEM, 30 m or 10 m posting (its LDEF and\n"
    "CEL0 modules), into an 8-bit colour-mapped gray TGA image, without\n"
    "prompts or key waits.\n"
    "TRANSFER is the transfer's folder or any of its modules (such as\n"
    "xxxxCATD.DDF): the LDEF and CEL0 modules are found beside it by the\n"
    "four-character prefix, in any letter case. ARCHIVE is a tar file\n"
    "(plain, gzip, bzip2 or xz) or a zip file holding one transfer, read in\n"
    "place. The image is written to a temporary file beside OUTPUT.tga and\n"
    "renamed over it only when complete.\n"
    "When the transfer's IREF, RSDF and XREF modules stand beside its LDEF\n"
    "module, OUTPUT.tgw, OUTPUT.tga.aux.xml and OUTPUT.prj are written with\n"
    "it and place the image for GIS programs.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "  -v, --verbose  show the dialogue's diagnostic lines on standard output\n"
    "      --no-georef  write the image alone: no OUTPUT.tgw, "
    "OUTPUT.tga.aux.xml\n"
    "                   or OUTPUT.prj from the transfer's reference modules\n"
    "  --             end of options: what follows are file names\n"
    "\n"
    "Exit status: 0 done, 1 an input or the output failed (one line on\n"
    "standard error), 2 the command line is wrong.\n"
    "See valdoren(1).\n";

Arguments parse(int argc, char **argv) {
  Arguments a;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty())
        throw UsageError{"an empty file name"};
      a.files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "-v" || arg == "--verbose") {
      a.verbose = true;
    } else if (arg == "--no-georef") {
      a.georef = false;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  return a;
}
