// The command line's words: the options and the file names.
#ifndef VALDOREN_CLI_OPTIONS_H
#define VALDOREN_CLI_OPTIONS_H

#include "app/settings.h"
#include "io/errors.h"

#include <cstdint>
#include <string>
#include <vector>

extern const char usage_text[];
extern const char help_text[];

struct Arguments : Settings {
  bool help = false;
  bool version = false;
  // --any-name: OUTPUT may carry another image format's extension.
  bool any_name = false;
  // --mosaic OUTPUT: every file given is a transfer, all joined in OUTPUT.
  std::string mosaic;
  bool mosaic_given = false;
  std::vector<std::string> files;
};

// Parses as getopt_long does (GNU forms, abbreviations, options after the
// file names unless POSIXLY_CORRECT is set); argv is permuted. A lone "-"
// is a file name. Throws a Fault (Usage). May be called again for another line.
Arguments parse(int argc, char **argv);

// The image format other than TGA that a file name's extension stands for
// ("PNG" for "a/b.Png"), or "" when it stands for none the program knows.
std::string other_image_format(const std::string &name);

#endif
