// Opening and closing the converter's files, with the checks that keep a run
// from waiting on a pipe or leaving a broken image behind.
#ifndef VALDOREN_IO_FILES_H
#define VALDOREN_IO_FILES_H

#include <fstream>
#include <string>

// Opens a module for binary reading. Only a regular file counts: a directory
// is no module, and a FIFO or device could block or never end.
bool open_module(std::ifstream &stream, const char *path);

// Why a path does not open for reading or writing, in a few words.
std::string open_failure(const char *path);

// True for a FIFO that nobody reads: opening it to write would wait for ever.
bool output_would_block(const char *path);

// Closes the finished image. If any byte failed to reach the file, the file
// (when it is a plain file) is removed and the run stops naming it as shown.
void finish_output(std::ofstream &stream, const char *path, const char *shown);

#endif
