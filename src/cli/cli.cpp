#include "cli/cli.h"

#include "cli/catalogue.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/packed.h"
#include "cli/sidecars.h"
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
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// A regular file given alone may be an archive, told by its content.
std::unique_ptr<PackedTransfer>
open_if_archive(const std::string &path, const std::vector<std::string> &kept) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return nullptr;
  return PackedTransfer::open(path, kept);
}

// An image written over one of its own modules, or over the archive that
// holds them, would destroy the input.
void refuse_overwriting_input(const BatchJob &job, const std::string &packed) {
  struct stat out;
  if (::stat(job.shown.c_str(), &out) != 0)
    return;
  const std::pair<const std::string *, const char *> inputs[] = {
      {&job.ldef, "the LDEF module"},
      {&job.cel0, "the CEL0 module"},
      {&packed, "the archive"}};
  for (const auto &input : inputs) {
    struct stat in;
    if (::stat(input.first->c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      fatal(job.shown,
            std::string("is ") + input.second + "; an image would destroy it");
  }
}

} // namespace

void convert_one(const std::vector<std::string> &inputs,
                 const std::string &image, const Arguments &a,
                 Console &console) {
  BatchJob job;
  std::unique_ptr<PackedTransfer> packed;
  // The reference modules are small: kept in memory with the others.
  const std::vector<std::string> kept = {"LDEF", "CEL0", "IREF", "RSDF",
                                         "XREF"};
  if (inputs.size() == 2) {
    job.ldef = inputs[0];
    job.cel0 = inputs[1];
  } else if ((packed = open_if_archive(inputs[0], kept))) {
    job = packed->job();
  } else {
    job = find_transfer(inputs[0]);
  }
  job.shown = image;
  job.fixed_range = a.fixed_range;
  job.range_min = a.range_min;
  job.range_max = a.range_max;
  refuse_overwriting_input(job, packed ? inputs[0] : std::string());

  SafeOutput output(job.shown);
  job.output = output.descriptor();
  try {
    valdoren converter(console, job);
  } catch (...) {
    console.flush();
    // A module cut short by a damaged archive: the archive's fault is the
    // one to tell.
    if (packed)
      packed->finish();
    throw;
  }
  console.flush();
  if (packed)
    packed->finish();
  ReferenceModules modules;
  if (a.georef)
    modules =
        packed ? packed->reference_modules() : find_reference_modules(job.ldef);
  Sidecars sidecars(a.georef ? &modules : nullptr, job.shown, output.replaces(),
                    console);
  console.flush();
  // The image is whole and goes in place even if the lines asked for with
  // -v then cannot be written; the caller still reports that failure.
  output.commit();
  sidecars.commit();
}

namespace {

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
  if (!a.outdir.empty()) {
    if (a.files.empty())
      return usage_error("--outdir: no transfers given");
    return run_catalogue(a);
  }
  if (a.jobs != 0)
    return usage_error("-j is for --outdir");
  if (a.files.size() != 2 && a.files.size() != 3)
    return usage_error(a.files.empty()
                           ? "no files given"
                           : "wrong number of files (" +
                                 std::to_string(a.files.size()) + ")");
  try {
    QuietConsole console(a.verbose);
    convert_one(std::vector<std::string>(a.files.begin(), a.files.end() - 1),
                a.files.back(), a, console);
    console.flush();
    if (console.failure() != 0)
      fatal("standard output", std::strerror(console.failure()));
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  return 0;
}
