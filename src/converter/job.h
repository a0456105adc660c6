// What the command line hands the converter in place of the three prompts.
#ifndef VALDOREN_CONVERTER_JOB_H
#define VALDOREN_CONVERTER_JOB_H

#include <string>

struct BatchJob {
  std::string ldef;
  std::string cel0;
  std::string output; // the file actually written (a temporary when renaming)
  std::string shown;  // the name to use in messages about the output
  // The output is an empty file this run has just made for itself, so it is
  // opened without being truncated: on ext4 a truncation, even of an empty
  // file, makes the close write the file out at once.
  bool output_is_new = false;
  // Modules read from an archive are the program's own memory files and
  // pipes: opened whatever kind of file they are, and named in messages by
  // these names (the paths themselves when empty).
  bool modules_are_ours = false;
  std::string ldef_name = {};
  std::string cel0_name = {};
};

#endif
