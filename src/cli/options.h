// The command line's words: the options and the file names.
#ifndef VALDOREN_CLI_OPTIONS_H
#define VALDOREN_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

extern const char usage_text[];
extern const char help_text[];

// A command line that cannot be run, and why.
struct UsageError {
  std::string message;
};

struct Arguments {
  bool help = false;
  bool version = false;
  bool verbose = false;
  bool georef = true; // sidecars beside the image when the transfer places it
  // --range MIN MAX: one gray scale whatever the transfer's own extremes.
  bool fixed_range = false;
  std::int16_t range_min = 0;
  std::int16_t range_max = 0;
  // --outdir DIR: every file given is a transfer, each written as DIR/NAME.tga.
  std::string outdir;
  unsigned jobs = 0; // -j N; 0 when not given
  std::vector<std::string> files;
};

// Options may stand anywhere before "--"; a lone "-" is a file name. Throws
// UsageError.
Arguments parse(int argc, char **argv);

#endif
