// The command line beside the dialogue: one conversion per run, no prompts
// and no key waits, for scripts and batch jobs (see valdoren(1)).
#ifndef VALDOREN_CLI_CLI_H
#define VALDOREN_CLI_CLI_H

#include "converter/job.h"

class Console;

// Runs the program as given on the command line; returns the exit status:
// 0 done, 1 an input or the output failed, 2 the command line is wrong.
int run_command_line(int argc, char **argv);

// One conversion as the command line makes it: the job's modules into the
// image named job.shown, through a temporary file renamed over it when
// complete; the dialogue's lines go to `console`. Throws on failure.
void convert_job(BatchJob job, Console &console);

#endif
