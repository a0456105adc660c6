#include "io/errors.h"

#include <cstdio>
#include <new>

void fatal(const std::string &file, const std::string &what) {
  throw Stop(file.empty() ? what : file + ": " + what);
}

int report_failure(const std::exception &failure) {
  const char *what = failure.what();
  if (dynamic_cast<const std::bad_alloc *>(&failure))
    what = "not enough memory";
  std::fprintf(stderr, "valdoren: %s\n", what);
  return 1;
}
