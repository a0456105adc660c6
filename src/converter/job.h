// What the application hands the converter in place of the three prompts.
#ifndef VALDOREN_CONVERTER_JOB_H
#define VALDOREN_CONVERTER_JOB_H

#include "io/module_source.h"

#include <cstdint>
#include <functional>
#include <string>

struct BatchJob {
  // The modules, each opened by the stage that reads it and named in
  // messages as it is shown.
  ModuleSource ldef;
  ModuleSource cel0;
  // The descriptor the image is written through, open for writing: the
  // command line's new file, or the target written in place. It is written
  // from where it stands and never truncated: on ext4 a truncation, even of
  // an empty file, makes the close write the file out at once.
  int output = -1;
  std::string shown; // the name to use in messages about the output
  // Called with the raster's counts once the LDEF module gives them, before
  // any of its memory is taken; it may wait.
  std::function<void(std::int16_t rows, std::int16_t columns)> before_raster =
      {};
  // A gray scale fixed by the user in place of the transfer's extremes.
  bool fixed_range = false;
  std::int16_t range_min = 0;
  std::int16_t range_max = 0;
};

#endif
