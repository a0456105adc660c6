// Paths as strings: joining and splitting them, names in any letter case,
// and whether a folder tells names apart by case.
#ifndef VALDOREN_IO_PATHS_H
#define VALDOREN_IO_PATHS_H

#include <string>

std::string lower(std::string s);
std::string join(const std::string &folder, const std::string &name);
// The folder part of a path, "" when the path has none.
std::string folder_of(const std::string &path);
std::string name_of(const std::string &path);

// Whether the file system ignores letter case in the names in `folder`: as
// the system says, else by a try (a new hidden file, looked up in upper
// case, then removed). False where the try cannot be made: a folder the
// program cannot write in gets no file anyway.
bool folder_ignores_case(int folder);
// Whether the names `a` and `b` in `folder` lead to one file there: they are
// the same, or differ only in letter case and the folder ignores case. The
// folder is asked only for names that differ in case alone.
bool same_name_in(int folder, const std::string &a, const std::string &b);

#endif
