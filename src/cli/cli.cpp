#include "cli/cli.h"

#include "app/catalogue.h"
#include "app/convert.h"
#include "app/formats.h"
#include "app/heightmap_output.h"
#include "app/mosaic.h"
#include "cli/options.h"
#include "console/console.h"
#include "io/errors.h"
#include "io/module_source.h"
#include "io/platform/platform.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage_error(const std::string &message) {
  std::fprintf(stderr, "valdoren: %s\n%sTry 'valdoren --help'.\n",
               message.c_str(), usage_text);
  return 2;
}

int print(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return report_failure(failure_text("standard output", "", errno));
  return 0;
}

// OUTPUT as the system will store it (on Windows "o.tga." and "o.tga " are
// o.tga, whose sidecars are o.tgw and o.prj, and "o.png." is a PNG's
// name); the usage error's status where it names an image format valdoren
// does not write or does not fit the engine, else 0.
int check_output_name(Arguments &a, std::string &image) {
  if (image != "-") {
    image = platform::stored_path(image);
    if (image == "-") // "-." on Windows: a file called -, not standard output
      image = "./-";
  }
  if (!a.heightmap.empty()) {
    const std::string fault = heightmap_name_fault(a, image);
    if (!fault.empty())
      return usage_error(fault);
  }
  // --any-name keeps the picture under any name; --format names the
  // format whatever the name.
  if (a.any_name && a.format.empty())
    a.format = "tga";
  const std::string format = other_image_format(image);
  if (!format.empty() && a.format.empty() && !names_a_format(image) &&
      image != "-")
    return usage_error(image + ": a name for a " + format +
                       " image, which valdoren does not write; name it for "
                       "one of its formats (" +
                       format_names() +
                       "), give --format, or --any-name to write TGA under "
                       "the name");
  return 0;
}

// Writes OUTPUT from `transfers` with `write`, -v's lines on standard
// output (standard error when the image goes there); the status.
int write_output(const std::vector<std::string> &transfers,
                 const std::string &image, const Arguments &a,
                 const std::function<void(Console &)> &write) {
  try {
    for (const std::string &transfer : transfers)
      if (platform::names_device(transfer))
        fatal(transfer, "is a device's name, not a transfer's folder, "
                        "module or archive");
    const bool image_out = image == "-";
    QuietConsole console(a.verbose, image_out ? STDERR_FILENO : STDOUT_FILENO);
    write(console);
    console.flush();
    if (console.failure() != 0)
      fatal(image_out ? "standard error" : "standard output", "",
            console.failure());
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  return 0;
}

// --mosaic OUTPUT TRANSFER...: checked as the single form checks its
// files, then joined.
int run_mosaic(Arguments &a) {
  if (a.files.empty())
    return usage_error("--mosaic: no transfers given");
  for (const std::string &transfer : a.files)
    if (transfer == "-")
      return usage_error("--mosaic: each transfer is read twice, so '-' "
                         "cannot be one (./- for a transfer called -)");
  std::string image = a.mosaic;
  if (const int status = check_output_name(a, image))
    return status;
  return write_output(a.files, image, a, [&](Console &console) {
    write_mosaic(a.files, image, a, console);
  });
}

} // namespace

int run_command_line(int argc, char **argv) {
  Arguments a;
  try {
    a = parse(argc, argv);
  } catch (const Fault &e) {
    return usage_error(e.what());
  }
  if (a.help)
    return print(std::string(usage_text) + help_text);
  if (a.version)
    return print("valdoren " VALDOREN_VERSION "\n");
  if (!a.heightmap.empty()) {
    // --any-name is for the TGA, which a heightmap is not.
    if (a.any_name)
      return usage_error("--any-name writes TGA; --heightmap=" + a.heightmap +
                         " writes its own format");
    const std::string fault = heightmap_options_fault(a);
    if (!fault.empty())
      return usage_error(fault);
  }
  if (a.mosaic_given) {
    if (!a.outdir.empty())
      return usage_error("--mosaic and --outdir: give one of them");
    if (a.jobs != 0)
      return usage_error("-j is for --outdir");
    return run_mosaic(a);
  }
  if (!a.outdir.empty()) {
    if (a.files.empty())
      return usage_error("--outdir: no transfers given");
    // Standard output holds one image; a catalogue writes many, each in DIR.
    if (a.outdir == "-")
      return usage_error("--outdir: '-' cannot hold a catalogue's images; "
                         "name a folder (./- for one called -)");
    for (const std::string &transfer : a.files)
      if (names_standard_input(transfer))
        return usage_error("--outdir: '-' is no transfer; the images go "
                           "into DIR (./- for a transfer called -)");
    return run_catalogue(a, a.files);
  }
  if (a.jobs != 0)
    return usage_error("-j is for --outdir");
  if (a.files.size() != 2 && a.files.size() != 3)
    return usage_error(
        (a.files.empty()
             ? std::string("no files given")
             : std::to_string(a.files.size()) +
                   (a.files.size() == 1 ? " file name" : " file names")) +
        "; the forms are LDEF CEL0 OUTPUT, TRANSFER OUTPUT, ARCHIVE OUTPUT "
        "and --outdir DIR TRANSFER...");
  // Three names are the modules themselves: a transfer's folder there is
  // the two-name form mistaken, told before anything is opened.
  if (a.files.size() == 3)
    for (std::size_t i = 0; i < 2; ++i) {
      platform::FileStatus info;
      if (platform::status_of_path(a.files[i].c_str(), info) &&
          info.kind == platform::FileStatus::Kind::folder)
        return usage_error(
            a.files[i] + ": a folder, where LDEF CEL0 OUTPUT takes the " +
            (i == 0 ? "LDEF" : "CEL0") +
            " module; a transfer's folder takes the form TRANSFER OUTPUT");
    }
  // The name the system will use: on Windows "o.tga." and "o.tga " are
  // o.tga, whose sidecars are o.tgw and o.prj, and "o.png." is a PNG's name.
  std::string image = a.files.back();
  if (const int status = check_output_name(a, image))
    return status;
  const std::vector<std::string> transfers(a.files.begin(), a.files.end() - 1);
  return write_output(transfers, image, a, [&](Console &console) {
    convert_one(transfers, image, a, console);
  });
}
