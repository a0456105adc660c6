// The command line beside the dialogue: one conversion per run, no prompts
// and no key waits, for scripts and batch jobs (see valdoren(1)).
#ifndef VALDOREN_CLI_CLI_H
#define VALDOREN_CLI_CLI_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Console;
struct Arguments;

// Runs the program as given on the command line; returns the exit status:
// 0 done, 1 an input or the output failed, 2 the command line is wrong.
int run_command_line(int argc, char **argv);

// One conversion as the command line makes it: `inputs` (a transfer's
// folder, one of its modules or its archive; or its LDEF and CEL0 modules)
// into `image`, through a temporary file renamed over it when complete,
// with the sidecars that place it; the dialogue's lines go to `console`.
// `before_raster`, if given, is called with the raster's counts before its
// memory is taken. The lines end with one naming the files written.
// Throws on failure.
void convert_one(
    const std::vector<std::string> &inputs, const std::string &image,
    const Arguments &a, Console &console,
    const std::function<void(std::int16_t rows, std::int16_t columns)>
        &before_raster = {});

#endif
