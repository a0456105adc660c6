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
  // -v and -q: the later one given wins.
  bool verbose = false;
  bool quiet = false;
  bool georef = true; // sidecars beside the image when the transfer places it
  // --any-name: OUTPUT may carry another image format's extension.
  bool any_name = false;
  // --range MIN MAX: one gray scale whatever the transfer's own extremes.
  bool fixed_range = false;
  std::int16_t range_min = 0;
  std::int16_t range_max = 0;
  // --outdir DIR: every file given is a transfer, each written as DIR/NAME.tga.
  std::string outdir;
  unsigned jobs = 0; // -j N; 0 when not given
  std::vector<std::string> files;
};

// Parses as getopt_long does (GNU forms, abbreviations, options after the
// file names unless POSIXLY_CORRECT is set); argv is permuted. A lone "-"
// is a file name. Throws UsageError. May be called again for another line.
Arguments parse(int argc, char **argv);

// The image format other than TGA that a file name's extension stands for
// ("PNG" for "a/b.Png"), or "" when it stands for none the program knows.
std::string other_image_format(const std::string &name);

#endif
