/*
 * Turns the command line into an Arguments for run_command_line, and holds the usage and help
 * texts it prints. parse() runs getopt_long over the words, stores each option as it comes and
 * then gathers the file names. The first wrong word ends it with a Fault of kind Usage, whose text
 * run_command_line prints before leaving with status 2. The helpers read getopt's globals optarg
 * and optind, so they must run straight after the getopt_long call that set them.
 * other_image_format() stands apart from the parsing: it serves the later check of the output's
 * name.
 */
#include "cli/options.h"

#include "app/formats.h"
#include "app/heightmap_output.h"
#include "io/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

// Printed both before the "Try" line of a usage error and as the head of --help, so it must end in
// a newline.
const char usage_text[] =
    "usage: valdoren [OPTIONS] LDEF CEL0 OUTPUT.tga\n"
    "       valdoren [OPTIONS] TRANSFER OUTPUT.tga\n"
    "       valdoren [OPTIONS] ARCHIVE OUTPUT.tga\n"
    "       valdoren [OPTIONS] --outdir DIR TRANSFER...\n"
    "       valdoren [OPTIONS] --mosaic OUTPUT TRANSFER...\n"
    "       valdoren            (no arguments: the interactive dialogue)\n";

// Follows usage_text directly under --help; its first newline makes the blank line between the
// two.
const char help_text[] =
    "\n"
    "Converts a USGS 7.5-minute SDTS DEM, 30 m or 10 m posting (its LDEF and\n"
    "CEL0 modules), into an 8-bit colour-mapped gray TGA image, without\n"
    "prompts or key waits.\n"
    "TRANSFER is the transfer's folder or any of its modules (such as\n"
    "xxxxCATD.DDF): the LDEF and CEL0 modules are found beside it by the\n"
    "four-character prefix, in any letter case. ARCHIVE is a tar file\n"
    "(plain or compressed: gzip, bzip2, xz, zstd, lz4, ...) or a zip file\n"
    "holding one transfer, read in place; '-', a pipe or a FIFO is read as\n"
    "it comes (valdoren - out.tga < 8821.tar.gz).\n"
    "The image is written to a temporary file beside OUTPUT.tga and\n"
    "renamed over it only when complete; OUTPUT.tga '-' is standard output\n"
    "(not a terminal), with the -v lines then on standard error.\n"
    "OUTPUT's extension (any case) or --format names what is written:\n"
    "  tga   .tga, .icb, .vda, .vst or none: the 8-bit gray picture\n"
    "  tif   .tif, .tiff: a GeoTIFF of the heights as stored (Int16 or\n"
    "        Float32), NoData -32766, placed by its GeoKeys\n"
    "  png   .png: a 16-bit gray heightmap, the lowest valid elevation 1,\n"
    "        the highest 65535, no data 0; OUTPUT.png.aux.xml gives the\n"
    "        Scale and Offset back to elevations, placed by OUTPUT.pgw,\n"
    "        the .aux.xml and OUTPUT.prj\n"
    "  r16   .r16: the same values, raw 16-bit little-endian, north row\n"
    "        first, no header; sidecars OUTPUT.r16.aux.xml, .r16w, .prj\n"
    "  png8  (by --format only) the picture as an 8-bit gray PNG, with\n"
    "        the TGA's sidecars as .pgw, .png.aux.xml and .prj\n"
    "A name of another image format (.jpg, .bmp, ...) is refused.\n"
    "When the transfer's IREF, RSDF and XREF modules stand beside its LDEF\n"
    "module, OUTPUT.tgw, OUTPUT.tga.aux.xml and OUTPUT.prj are written with\n"
    "it and place the image for GIS programs.\n"
    "\n"
    "Options (GNU forms: --opt=VALUE or --opt VALUE, -j4 or -j 4, -vq,\n"
    "abbreviations such as --verb; options may follow the file names unless\n"
    "POSIXLY_CORRECT is set):\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "  -v, --verbose  show the dialogue's diagnostic lines on standard "
    "output,\n"
    "                 then one line naming the files written\n"
    "  -q, --quiet    nothing on standard error but errors: no progress line\n"
    "                 and no warnings (of -v and -q the later one counts)\n"
    "      --no-georef  write the image alone: no OUTPUT.tgw, "
    "OUTPUT.tga.aux.xml\n"
    "                   or OUTPUT.prj from the transfer's reference modules\n"
    "      --range MIN MAX, --range=MIN,MAX\n"
    "                 map elevation MIN to gray 0 and MAX to 254 whatever the\n"
    "                 transfer's own extremes, so that adjacent tiles share\n"
    "                 one gray scale; elevations outside are clamped\n"
    "                 (png, r16: MIN is 1 and MAX 65535, one Scale and\n"
    "                 Offset for all tiles)\n"
    "  -f, --format=NAME\n"
    "                 write tga, tif, png, r16 or png8 whatever OUTPUT's\n"
    "                 extension; with --outdir, DIR/NAME gets its extension\n"
    "      --heightmap=ENGINE\n"
    "                 a heightmap the engine imports as it is: voids filled,\n"
    "                 resampled onto its size, 0 to 65535 from the lowest\n"
    "                 elevation to the highest (or --range), and OUTPUT.json\n"
    "                 beside it with the size and heights to import it with;\n"
    "                 unity: raw 16-bit little-endian, south row first,\n"
    "                 OUTPUT.r16 or .raw; unreal: a 16-bit PNG, OUTPUT.png\n"
    "      --any-name write TGA even under another image format's name\n"
    "                 (OUTPUT.jpg, say)\n"
    "      --outdir DIR\n"
    "                 convert every TRANSFER given into DIR/NAME.tga, NAME\n"
    "                 the transfer folder's name without its extensions (for\n"
    "                 a module's path, the module's four-character prefix)\n"
    "      --mosaic OUTPUT\n"
    "                 join every TRANSFER given into one OUTPUT, any format,\n"
    "                 on the first one's grid: the others must share its\n"
    "                 UTM zone, datum, cell size and cell type and lie a\n"
    "                 whole number of cells from it (no reprojection: use\n"
    "                 gdalwarp). The extent is their union, cells no transfer\n"
    "                 covers are no data; where they overlap a cell with data\n"
    "                 wins over void or fill, and the later transfer over an\n"
    "                 earlier one. A picture's gray scale and a heightmap's\n"
    "                 scale span the whole mosaic (or --range); at most\n"
    "                 100000000 cells, a TGA 32767 rows by 16365 columns\n"
    "  -j, --jobs N   with --outdir, N conversions at a time (default: one\n"
    "                 for each processor, fewer when the limit on open files\n"
    "                 is low)\n"
    "  --             end of options: what follows are file names\n"
    "\n"
    "Examples:\n"
    "  valdoren 8821/8821LDEF.DDF 8821/8821CEL0.DDF 8821.tga\n"
    "  valdoren -v 8821 8821.tga\n"
    "  valdoren 8821 8821.tif\n"
    "  valdoren -v 8821 8821.png\n"
    "  valdoren 8821 8821.r16\n"
    "  valdoren --format=png8 8821 8821-picture.png\n"
    "  valdoren --heightmap=unity 8821 8821.r16\n"
    "  valdoren 1107834.DEM.SDTS.TAR.GZ 1107834.tga\n"
    "  valdoren -j4 --outdir=images tiles/*/\n"
    "  valdoren --mosaic=block.tif 8821 8822 8921 8922\n"
    "\n"
    "Exit status: 0 done, 1 an input or the output failed (one line on\n"
    "standard error), 2 the command line is wrong.\n"
    "See valdoren(1).\n";

namespace {

// The long options without a short one, by values no character takes.
enum : int {
  // Starts above 255 so that these values, the short letters and getopt_long's own ':' and '?' can
  // share the one switch in parse().
  version_option = 256,
  no_georef_option,
  range_option,
  outdir_option,
  any_name_option,
  mosaic_option,
  heightmap_option,
};

// An option with a short form carries that letter as its value, so one case in parse() serves both
// spellings. The null flag makes getopt_long return the value instead of storing it. The entry
// with a null name must stay last: getopt_long and the loops below stop there.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-georef", no_argument, nullptr, no_georef_option},
    {"range", required_argument, nullptr, range_option},
    {"any-name", no_argument, nullptr, any_name_option},
    {"outdir", required_argument, nullptr, outdir_option},
    {"mosaic", required_argument, nullptr, mosaic_option},
    {"jobs", required_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, 'f'},
    {"heightmap", required_argument, nullptr, heightmap_option},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing value is told apart from an unknown option.
const char short_options[] = ":hvqj:f:";

// A whole decimal number from `lowest` to `highest`, or a usage error.
long number(const char *text, long lowest, long highest,
            const std::string &option) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // No digits leave `end` at the start of the text, and trailing matter leaves it short of the
  // terminator: "" and "12x" are both refused, the second with `end` at the x.
  if (end == text || *end != '\0' || errno == ERANGE || value < lowest ||
      value > highest)
    throw Fault(Fault::Usage,
                option + ": '" + text + "' is not a whole number from " +
                    std::to_string(lowest) + " to " + std::to_string(highest));
  return value;
}

// The table entry that returns `value`, or null. It finds short letters as well, since 'h', 'v',
// 'q', 'j' and 'f' each have a long twin; parse() relies on this to tell a known option from an
// unknown letter.
const option *long_option_of(int value) {
  for (const option *o = long_options; o->name; ++o)
    if (o->val == value)
      return o;
  return nullptr;
}

// What is wrong with `word`, a "--name[=value]" that getopt_long refused.
std::string long_option_fault(const std::string &word) {
  const std::string::size_type equals = word.find('=');
  // Without '=' `equals` is npos, and the huge length is cut to the end of the word. For
  // "--verb=3" `equals` is 6, so four characters from position 2 give "verb".
  const std::string name = word.substr(2, equals - 2);
  std::vector<const option *> matches;
  for (const option *o = long_options; o->name; ++o) {
    // An exact name wins over every longer one it begins, so it replaces the matches gathered so
    // far.
    if (o->name == name) {
      matches = {o};
      break;
    }
    // Abbreviations are matched as getopt_long matches them, by prefix: "ver" fits version and
    // verbose, and the message becomes "option --ver is ambiguous: --version, --verbose".
    if (std::strncmp(o->name, name.c_str(), name.size()) == 0)
      matches.push_back(o);
  }
  if (matches.empty())
    return "unknown option --" + name;
  if (matches.size() > 1) {
    std::string all;
    for (const option *o : matches)
      all += std::string(all.empty() ? "" : ", ") + "--" + o->name;
    return "option --" + name + " is ambiguous: " + all;
  }
  // An abbreviation is told by its full name: "--verb=3" gives "option --verbose takes no value".
  if (equals != std::string::npos && matches[0]->has_arg == no_argument)
    return "option --" + std::string(matches[0]->name) + " takes no value";
  return "option --" + std::string(matches[0]->name) + " is wrong";
}

// --range's two values: "MIN,MAX" in one word, or MIN and the next word.
void take_range(Arguments &a, int argc, char **argv) {
  const std::string value = optarg;
  // Compares pointers, not text: a value in a word of its own is the very word before optind,
  // while one after '=' points into the middle of its word.
  const bool joined = optarg != argv[optind - 1]; // --range=...
  std::string lowest, highest;
  const std::string::size_type comma = value.find(',');
  // Splits at the first comma, whichever way the value was given. "1,2,3" leaves "2,3" as the
  // highest, which number() then refuses.
  if (comma != std::string::npos) {
    lowest = value.substr(0, comma);
    highest = value.substr(comma + 1);
  } else if (joined) {
    throw Fault(Fault::Usage, "--range=" + value + ": give MIN,MAX");
  } else {
    if (optind >= argc)
      throw Fault(Fault::Usage, "--range needs two values, MIN and MAX");
    lowest = value;
    // getopt_long knows of one value only, so the second is taken by hand and optind moved past
    // it; otherwise it would be parsed again as a file name or an option. In "--range -20 -5" the
    // -5 is thus a number, not an unknown option.
    highest = argv[optind++];
  }
  const long low = number(lowest.c_str(), -32768, 32767, "--range MIN");
  const long high = number(highest.c_str(), -32768, 32767, "--range MAX");
  // Equal values are refused too, since one elevation cannot be both ends of the scale.
  if (low >= high)
    throw Fault(Fault::Usage, "--range: MIN must be below MAX");
  // The casts lose nothing: number() has kept both values within 16 signed bits.
  a.fixed_range = true;
  a.range_min = static_cast<std::int16_t>(low);
  a.range_max = static_cast<std::int16_t>(high);
}

} // namespace

// Reads all the words before returning, so a wrong option after --help is still a usage error. An
// option given twice keeps its later value. Which options and how many files go together is left
// to run_command_line.
Arguments parse(int argc, char **argv) {
  Arguments a;
  // 0, not 1: glibc then starts afresh, POSIXLY_CORRECT and the permutation
  // included, so that a second command line in one process parses as the
  // first did.
  optind = 0;
  opterr = 0; // the messages are the program's own
  for (;;) {
    // getopt_long writes the index only for a long option, so -1 afterwards means a short one. It
    // is reset on each turn, and messages use it to name the option as it was typed.
    int index = -1;
    const int c = getopt_long(argc, argv, short_options, long_options, &index);
    if (c == -1)
      break;
    const bool as_long = index >= 0;
    switch (c) {
    case 'h':
      a.help = true;
      break;
    case version_option:
      a.version = true;
      break;
    case 'v':
      // -v and -q each clear the other, so the later one holds: "-vq" ends quiet.
      a.verbose = true;
      a.quiet = false;
      break;
    case 'q':
      a.quiet = true;
      a.verbose = false;
      break;
    case no_georef_option:
      a.georef = false;
      break;
    case any_name_option:
      a.any_name = true;
      break;
    case range_option:
      take_range(a, argc, argv);
      break;
    case outdir_option:
      a.outdir = optarg;
      // run_command_line takes an empty outdir to mean that --outdir was not given, so an empty
      // value would slip into the single-image form.
      if (a.outdir.empty())
        throw Fault(Fault::Usage, "--outdir: an empty folder name");
      break;
    case mosaic_option:
      a.mosaic = optarg;
      a.mosaic_given = true;
      if (a.mosaic.empty())
        throw Fault(Fault::Usage, "--mosaic: an empty file name");
      break;
    case 'f':
      if (!format_named(optarg))
        throw Fault(Fault::Usage,
                    std::string(as_long ? "--format" : "-f") + ": '" + optarg +
                        "' is no format; the formats are " + format_names());
      // Keeps the name from the format found, not the text typed.
      a.format = format_named(optarg)->name;
      break;
    case heightmap_option:
      if (!engine_named(optarg))
        throw Fault(Fault::Usage, std::string("--heightmap: '") + optarg +
                                      "' is no engine; the engines are " +
                                      engine_names());
      a.heightmap = heightmap::engine_name(*engine_named(optarg));
      break;
    case 'j':
      // The lower bound of 1 leaves 0 free: run_command_line takes any other number of jobs as a
      // sign that -j was given.
      a.jobs = static_cast<unsigned>(
          number(optarg, 1, 1024, as_long ? "--jobs" : "-j"));
      break;
    case ':': {
      // A long option's value is missing when its word was the last.
      const bool long_word = std::strncmp(argv[optind - 1], "--", 2) == 0;
      // optopt is 'j' for both "-j" and "--jobs", so the table alone cannot tell which was typed;
      // the word's leading dashes decide.
      const option *o = long_option_of(optopt);
      if (long_word && o)
        throw Fault(Fault::Usage,
                    "option --" + std::string(o->name) + " needs a value");
      throw Fault(Fault::Usage, std::string("option -") +
                                    static_cast<char>(optopt) +
                                    " needs a value");
    }
    default: {
      // A long option refused (its word was the last read; optopt is 0 or
      // the option's value), or an unknown letter in a word of short ones.
      const bool known = optopt == 0 || long_option_of(optopt) != nullptr;
      // The dashes alone would mislead. Inside a word of several letters optind has not moved on
      // yet, so for "--quiet -xv" the word before optind at the x is "--quiet". `known` is false
      // for x, and the message rightly names -x.
      if (known && std::strncmp(argv[optind - 1], "--", 2) == 0)
        throw Fault(Fault::Usage, long_option_fault(argv[optind - 1]));
      throw Fault(Fault::Usage,
                  std::string("unknown option -") + static_cast<char>(optopt));
    }
    }
  }
  // getopt_long has by now moved the file names behind the options, in their order: "8821 -v
  // 8821.tga" leaves 8821 and 8821.tga here. Under POSIXLY_CORRECT it stops at the first file name
  // instead, and a later -v is taken as a file. A lone "-" counts as a file name.
  for (int i = optind; i < argc; ++i) {
    if (argv[i][0] == '\0')
      throw Fault(Fault::Usage, "an empty file name");
    a.files.push_back(argv[i]);
  }
  return a;
}

// The image format that the last extension of `path` stands for, or "" where there is none or it
// is not in the table: "a.tar.png" gives "PNG", "o." gives "". PNG and TIFF are listed although
// valdoren writes them; check_output_name refuses a name only if names_a_format() does not accept
// it and no format was chosen.
std::string other_image_format(const std::string &path) {
  const std::string name = name_of(path);
  const std::string::size_type dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0)
    return "";
  const std::string extension = lower(name.substr(dot + 1));
  static const char *const formats[][2] = {
      {"png", "PNG"},   {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"tif", "TIFF"},
      {"tiff", "TIFF"}, {"bmp", "BMP"},  {"gif", "GIF"},   {"pgm", "PGM"},
      {"ppm", "PPM"},   {"webp", "WebP"}};
  for (const auto &format : formats)
    if (extension == format[0])
      return format[1];
  return "";
}
