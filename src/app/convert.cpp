#include "app/convert.h"

#include "app/packed.h"
#include "app/sidecar_files.h"
#include "app/transfer.h"
#include "console/console.h"
#include "converter/job.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/paths.h"
#include "io/safe_output.h"
#include "valdoren.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A file given alone may be an archive, told by its content; "-" (standard
// input), a pipe or a FIFO can only be one.
std::unique_ptr<PackedTransfer>
open_if_archive(const std::string &path, const std::vector<std::string> &kept) {
  struct stat info;
  if (path != "-" &&
      (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)))
    return nullptr;
  return PackedTransfer::open(path, kept);
}

// The files an image must never be written over: the modules read, the
// archive that holds them, the path given as the transfer and every other
// module of the transfer beside the LDEF module (its reference modules and
// the rest), found by the four-character prefix in any letter case.
struct Input {
  std::string path;
  std::string what;
};

std::vector<Input> inputs_of(const BatchJob &job, const std::string &given,
                             bool packed) {
  std::vector<Input> inputs = {{job.ldef, "the LDEF module"},
                               {job.cel0, "the CEL0 module"}};
  if (packed) {
    // Standard input is found by its descriptor.
    inputs.push_back({given == "-" ? "/dev/stdin" : given, "the archive"});
    return inputs;
  }
  if (!given.empty())
    inputs.push_back({given, "the module given as the transfer"});
  const std::string ldef = name_of(job.ldef);
  if (ldef.size() != 12 || lower(ldef.substr(4)) != "ldef.ddf")
    return inputs;
  const std::string folder = folder_of(job.ldef);
  const std::string prefix = lower(ldef.substr(0, 4));
  DIR *d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d)
    return inputs;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == 12 && lower(name.substr(0, 4)) == prefix &&
        lower(name.substr(8)) == ".ddf")
      inputs.push_back({join(folder, name), "the transfer's module " + name});
  }
  ::closedir(d);
  return inputs;
}

// An image written over one of its inputs would destroy it. Files are told
// apart by device and inode, so no path or link can hide one.
void refuse_overwriting_input(const BatchJob &job, const std::string &given,
                              bool packed, bool to_standard_output) {
  struct stat out;
  if (to_standard_output ? ::fstat(STDOUT_FILENO, &out) != 0
                         : ::stat(job.shown.c_str(), &out) != 0)
    return;
  for (const Input &input : inputs_of(job, given, packed)) {
    struct stat in;
    if (::stat(input.path.c_str(), &in) == 0 && same_file(in, out))
      fatal(job.shown, "is " + input.what + "; an image would destroy it");
  }
}

// The sidecars' names stand beside the image: one that is an input (an
// archive named like one, or a hard link to a module) would be replaced, or
// removed when the image is written alone. Links are replaced, not
// followed, so only the name's own file counts.
void refuse_sidecars_over_input(const BatchJob &job, const std::string &image,
                                const std::string &given, bool packed) {
  std::vector<std::pair<std::string, struct stat>> present;
  for (const std::string &name :
       {world_file_name(image), aux_xml_name(image), prj_name(image)}) {
    struct stat out;
    if (::lstat(name.c_str(), &out) == 0 && !S_ISLNK(out.st_mode))
      present.emplace_back(name, out);
  }
  if (present.empty())
    return;
  for (const Input &input : inputs_of(job, given, packed)) {
    struct stat in;
    if (::stat(input.path.c_str(), &in) != 0)
      continue;
    for (const auto &[name, out] : present)
      if (same_file(in, out))
        fatal(name, "is " + input.what +
                        "; a sidecar would destroy it (--no-georef writes "
                        "the image alone)");
  }
}

} // namespace

void convert_one(
    const std::vector<std::string> &inputs, const std::string &image,
    const Settings &a, Console &console,
    const std::function<void(std::int16_t rows, std::int16_t columns)>
        &before_raster) {
  const bool to_standard_output = image == "-";
  // An image on a terminal is only noise, and may upset the terminal.
  if (to_standard_output && ::isatty(STDOUT_FILENO))
    fatal("standard output", "is a terminal; redirect it to a file or a pipe");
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
  job.shown = to_standard_output ? "standard output" : image;
  job.fixed_range = a.fixed_range;
  job.range_min = a.range_min;
  job.range_max = a.range_max;
  job.before_raster = before_raster;
  refuse_overwriting_input(job, inputs.size() == 1 ? inputs[0] : std::string(),
                           packed != nullptr, to_standard_output);
  SafeOutput output(image);
  // The sidecars go beside the file the image replaces, through any link.
  if (a.georef && output.replaces()) {
    refuse_image_named_as_sidecar(output);
    refuse_sidecars_over_input(job, output.shown(),
                               inputs.size() == 1 ? inputs[0] : std::string(),
                               packed != nullptr);
  }
  job.output = output.descriptor();
  // Its files closed and its rasters freed before the sidecars are made.
  { valdoren converter(console, job); }
  console.flush();
  // A stream has no place beside it for the sidecars.
  const bool georef = a.georef && !to_standard_output;
  ReferenceModules modules;
  if (georef)
    modules =
        packed ? packed->reference_modules() : find_reference_modules(job.ldef);
  SidecarFiles sidecars(georef ? &modules : nullptr, output, console, !a.quiet);
  console.flush();
  // The file written, through any link ("standard output" for "-"), and
  // its sidecars.
  std::vector<std::string> written = {output.shown()};
  if (sidecars.placed())
    for (const std::string &name :
         {world_file_name(output.shown()), aux_xml_name(output.shown()),
          prj_name(output.shown())})
      written.push_back(name);
  // The image is whole and goes in place even if the lines asked for with
  // -v then cannot be written; the caller still reports that failure. The
  // image and its sidecars go in place together: a signal waits for the
  // renames, so no image stands beside another one's sidecars.
  {
    const Uninterrupted together;
    sidecars.commit(output);
  }
  // After the dialogue's own lines, once: what now stands where.
  std::string line = "wrote:  ";
  for (std::size_t i = 0; i < written.size(); ++i)
    line += (i ? ", " : "") + printable(written[i]);
  console.write(line + "\n");
}
