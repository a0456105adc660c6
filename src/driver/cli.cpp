#include "driver/cli.h"

#include <cstdio>

int run_command_line(int, char **) {
  std::fprintf(stderr, "usage: valdoren\n");
  return 2;
}
