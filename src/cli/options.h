// The command line's words: the options and the file names.
#ifndef VALDOREN_CLI_OPTIONS_H
#define VALDOREN_CLI_OPTIONS_H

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
  std::vector<std::string> files;
};

// Options may stand anywhere before "--"; a lone "-" is a file name. Throws
// UsageError.
Arguments parse(int argc, char **argv);

#endif
