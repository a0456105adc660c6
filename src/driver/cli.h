// The command line beside the dialogue.
#ifndef VALDOREN_CLI_H
#define VALDOREN_CLI_H

// Runs the program as given on the command line; returns the exit status.
int run_command_line(int argc, char **argv);

#endif
