// The command line beside the dialogue: one conversion per run, no prompts
// and no key waits, for scripts and batch jobs (see valdoren(1)).
#ifndef VALDOREN_CLI_CLI_H
#define VALDOREN_CLI_CLI_H

// Runs the program as given on the command line; returns the exit status:
// 0 done, 1 an input or the output failed, 2 the command line is wrong.
int run_command_line(int argc, char **argv);

#endif
