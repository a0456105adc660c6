// What the command line hands the converter in place of the three prompts.
#ifndef VALDOREN_CONVERTER_JOB_H
#define VALDOREN_CONVERTER_JOB_H

#include <string>

struct BatchJob {
  std::string ldef;
  std::string cel0;
  // The descriptor the image is written through, open for writing: the
  // command line's new file, or the target written in place. It is written
  // from where it stands and never truncated: on ext4 a truncation, even of
  // an empty file, makes the close write the file out at once.
  int output = -1;
  std::string shown; // the name to use in messages about the output
};

#endif
