// Paths as strings: joining and splitting them, names in any letter case.
#ifndef VALDOREN_IO_PATHS_H
#define VALDOREN_IO_PATHS_H

#include <string>

std::string lower(std::string s);
std::string join(const std::string &folder, const std::string &name);
// The folder part of a path, "" when the path has none.
std::string folder_of(const std::string &path);
std::string name_of(const std::string &path);

#endif
