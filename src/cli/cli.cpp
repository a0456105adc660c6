#include "cli/cli.h"

#include "cli/options.h"
#include "cli/output.h"
#include "cli/transfer.h"
#include "console/console.h"
#include "converter/job.h"
#include "io/errors.h"
#include "valdoren.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

// An image written over one of its own modules would destroy the input.
void refuse_overwriting_input(const BatchJob &job) {
  struct stat out;
  if (::stat(job.shown.c_str(), &out) != 0)
    return;
  const std::pair<const std::string *, const char *> inputs[] = {
      {&job.ldef, "the LDEF module"}, {&job.cel0, "the CEL0 module"}};
  for (const auto &input : inputs) {
    struct stat in;
    if (::stat(input.first->c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      fatal(job.shown,
            std::string("is ") + input.second + "; an image would destroy it");
  }
}

void convert(const Arguments &a) {
  BatchJob job;
  if (a.files.size() == 3) {
    job.ldef = a.files[0];
    job.cel0 = a.files[1];
  } else {
    job = find_transfer(a.files[0]);
  }
  job.shown = a.files.back();
  refuse_overwriting_input(job);

  SafeOutput output(job.shown);
  job.output = output.descriptor();
  QuietConsole console(a.verbose);
  try {
    valdoren converter(console, job);
  } catch (...) {
    console.flush();
    throw;
  }
  // The image is whole and goes in place even if the lines asked for with
  // -v then cannot be written; that failure is still reported.
  output.commit();
  console.flush();
  if (console.failure() != 0)
    fatal("standard output", std::strerror(console.failure()));
}

int usage_error(const std::string &message) {
  std::fprintf(stderr, "valdoren: %s\n%sTry 'valdoren --help'.\n",
               message.c_str(), usage_text);
  return 2;
}

int print(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "valdoren: standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

} // namespace

int run_command_line(int argc, char **argv) {
  Arguments a;
  try {
    a = parse(argc, argv);
  } catch (const UsageError &e) {
    return usage_error(e.message);
  }
  if (a.help)
    return print(std::string(usage_text) + help_text);
  if (a.version)
    return print("valdoren " VALDOREN_VERSION "\n");
  if (a.files.size() != 2 && a.files.size() != 3)
    return usage_error(a.files.empty()
                           ? "no files given"
                           : "wrong number of files (" +
                                 std::to_string(a.files.size()) + ")");
  try {
    convert(a);
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  return 0;
}
