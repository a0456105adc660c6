// One conversion: the use case behind the command line's forms and each
// transfer of a catalogue.
#ifndef VALDOREN_APP_CONVERT_H
#define VALDOREN_APP_CONVERT_H

#include "app/settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Console;

// One conversion as the command line makes it: `inputs` (a transfer's
// folder, one of its modules or its archive; or its LDEF and CEL0 modules)
// into `image`, through a temporary file renamed over it when complete,
// with the sidecars that place it; the dialogue's lines go to `console`.
// `before_raster`, if given, is called with the raster's counts before its
// memory is taken. The lines end with one naming the files written.
// `outdir`, if given, is `image`'s folder, held open by a catalogue: a TGA
// is then made there without a look at its names, which are looked at
// only where one is taken. Throws on failure.
void convert_one(
    const std::vector<std::string> &inputs, const std::string &image,
    const Settings &a, Console &console,
    const std::function<void(std::int16_t rows, std::int16_t columns)>
        &before_raster = {},
    int outdir = -1);

#endif
