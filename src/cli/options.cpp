#include "cli/options.h"

#include <cerrno>
#include <cstdlib>

const char usage_text[] =
    "usage: valdoren [OPTIONS] LDEF CEL0 OUTPUT.tga\n"
    "       valdoren [OPTIONS] TRANSFER OUTPUT.tga\n"
    "       valdoren [OPTIONS] ARCHIVE OUTPUT.tga\n"
    "       valdoren [OPTIONS] --outdir DIR TRANSFER...\n"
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
    "renamed over it only when complete; OUTPUT.tga '-' is standard output\n"
    "(not a terminal), with the -v lines then on standard error.\n"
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
    "      --range MIN MAX\n"
    "                 map elevation MIN to gray 0 and MAX to 254 whatever the\n"
    "                 transfer's own extremes, so that adjacent tiles share\n"
    "                 one gray scale; elevations outside are clamped\n"
    "      --outdir DIR\n"
    "                 convert every TRANSFER given into DIR/NAME.tga, NAME\n"
    "                 the transfer folder's name without its extensions (for\n"
    "                 a module's path, the module's four-character prefix)\n"
    "  -j, --jobs N   with --outdir, N conversions at a time (default: one\n"
    "                 for each processor, fewer when the limit on open files\n"
    "                 is low)\n"
    "  --             end of options: what follows are file names\n"
    "\n"
    "Exit status: 0 done, 1 an input or the output failed (one line on\n"
    "standard error), 2 the command line is wrong.\n"
    "See valdoren(1).\n";

namespace {

// A whole decimal number from `lowest` to `highest`, or a usage error.
long number(const char *text, long lowest, long highest,
            const std::string &option) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < lowest ||
      value > highest)
    throw UsageError{option + ": '" + text + "' is not a whole number from " +
                     std::to_string(lowest) + " to " + std::to_string(highest)};
  return value;
}

// The value after an option, or a usage error when there is none.
const char *value_of(int argc, char **argv, int &i, const std::string &option) {
  if (i + 1 >= argc)
    throw UsageError{option + " needs a value"};
  return argv[++i];
}

} // namespace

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
    } else if (arg == "--range") {
      const long lowest =
          number(value_of(argc, argv, i, arg), -32768, 32767, "--range MIN");
      const long highest =
          number(value_of(argc, argv, i, arg), -32768, 32767, "--range MAX");
      if (lowest >= highest)
        throw UsageError{"--range: MIN must be below MAX"};
      a.fixed_range = true;
      a.range_min = static_cast<std::int16_t>(lowest);
      a.range_max = static_cast<std::int16_t>(highest);
    } else if (arg == "--outdir") {
      a.outdir = value_of(argc, argv, i, arg);
      if (a.outdir.empty())
        throw UsageError{"--outdir: an empty folder name"};
    } else if (arg == "-j" || arg == "--jobs") {
      a.jobs = static_cast<unsigned>(
          number(value_of(argc, argv, i, arg), 1, 1024, arg));
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  return a;
}
