#include "app/convert.h"

#include "app/formats.h"
#include "app/heightmap_output.h"
#include "app/heights.h"
#include "app/sidecar_files.h"
#include "app/transfer.h"
#include "console/console.h"
#include "converter/job.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/paths.h"
#include "io/platform/platform.h"
#include "io/safe_output.h"
#include "valdoren.h"

#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using platform::FileStatus;

// An image written over one of its inputs would destroy it. Files are told
// apart by device and inode, so no path or link can hide one.
void refuse_overwriting_input(const BatchJob &job, const Transfer &transfer,
                              bool to_standard_output) {
  FileStatus out;
  if (to_standard_output ? !platform::status_of(STDOUT_FILENO, out)
                         : !platform::status_of_path(job.shown.c_str(), out))
    return;
  for (const Transfer::Input &input : transfer.inputs()) {
    FileStatus in;
    if (platform::status_of_path(input.path.c_str(), in) &&
        platform::same_file(in, out))
      fatal(job.shown, "is " + input.what + "; an image would destroy it");
  }
}

// The sidecars' names stand beside the image: one that is an input (an
// archive named like one, or a hard link to a module) would be replaced, or
// removed when the image is written alone. Links are replaced, not
// followed, so only the name's own file counts.
void refuse_sidecars_over_input(const Transfer &transfer,
                                const std::string &image, OutputFormat format) {
  std::vector<std::pair<std::string, FileStatus>> present;
  for (const std::string &name :
       {world_file_name(image, format), aux_xml_name(image), prj_name(image)}) {
    FileStatus out;
    if (platform::status_at(platform::current_folder(), name, out) &&
        out.kind != FileStatus::Kind::link)
      present.emplace_back(name, out);
  }
  if (present.empty())
    return;
  for (const Transfer::Input &input : transfer.inputs()) {
    FileStatus in;
    if (!platform::status_of_path(input.path.c_str(), in))
      continue;
    for (const auto &[name, out] : present)
      if (platform::same_file(in, out))
        fatal(name, "is " + input.what +
                        "; a sidecar would destroy it (--no-georef writes "
                        "the image alone)");
  }
}

// The sidecars go beside the file the image replaces, through any link; a
// 16-bit heightmap's .aux.xml even without the others. A game engine's
// heightmap has no world file: dem.raw may be its name.
void refuse_unsafe_names(const SafeOutput &output, const Transfer &transfer,
                         const Settings &a, OutputFormat format) {
  if (!output.replaces())
    return;
  if (a.georef && a.heightmap.empty())
    refuse_image_named_as_sidecar(output, format);
  if (a.georef || format_info(format).scaled)
    refuse_sidecars_over_input(transfer, output.shown(), format);
}

} // namespace

void convert_one(const std::vector<std::string> &inputs,
                 const std::string &image, const Settings &a, Console &console,
                 const std::function<void(std::int16_t rows,
                                          std::int16_t columns)> &before_raster,
                 int outdir) {
  const bool to_standard_output = image == "-";
  // An image on a terminal is only noise, and may upset the terminal.
  if (to_standard_output && platform::is_terminal(STDOUT_FILENO))
    fatal("standard output", "is a terminal; redirect it to a file or a pipe");
  const std::unique_ptr<Transfer> transfer =
      inputs.size() == 2 ? Transfer::of_modules(inputs[0], inputs[1])
                         : Transfer::find(inputs[0]);
  BatchJob job = transfer->job();
  job.shown = to_standard_output ? "standard output" : image;
  job.fixed_range = a.fixed_range;
  job.range_min = a.range_min;
  job.range_max = a.range_max;
  job.before_raster = before_raster;
  const OutputFormat format =
      a.format.empty() ? format_of_name(image) : format_named(a.format)->format;
  const FormatInfo &info = format_info(format);
  // In a catalogue's folder the names are most often free: they are tried
  // when the image is put in place, and only where one is taken is it
  // looked at, checked and replaced as below.
  const bool unlooked = outdir >= 0 && format == OutputFormat::Tga;
  std::unique_ptr<SafeOutput> made;
  if (unlooked) {
    made = std::make_unique<SafeOutput>(outdir, name_of(image), image,
                                        SafeOutput::Unlooked{});
  } else {
    refuse_overwriting_input(job, *transfer, to_standard_output);
    made = std::make_unique<SafeOutput>(image);
    refuse_unsafe_names(*made, *transfer, a, format);
  }
  SafeOutput &output = *made;
  job.output = output.descriptor();
  const CellDescription cells =
      describe_cells(*transfer, format == OutputFormat::Tga);
  WrittenHeights heights;
  std::string json; // a heightmap's sidecar
  if (format == OutputFormat::Tga) {
    // A float transfer's picture is made from its cells rounded.
    // The memory is asked for once, before the grid read first.
    if (cells.schema.type == sdts::CellType::Float32) {
      job.cel0 = ModuleSource::stream(
          rounded_cells(*transfer, cells, before_raster), job.cel0.shown());
      job.before_raster = {};
    }
    // Its files closed and its rasters freed before the sidecars are made.
    valdoren converter(console, job);
  } else if (!a.heightmap.empty()) {
    json = write_heightmap(*transfer, cells, a, output, console, before_raster);
  } else {
    heights = write_heights(*transfer, cells, format, a, a.georef, output,
                            console, before_raster);
  }
  console.flush();
  // A stream has no place beside it for the sidecars; a GeoTIFF holds its
  // own place; a game engine's heightmap is on a grid of its own.
  const bool georef = a.georef && !to_standard_output &&
                      info.world != WorldFileName::None && a.heightmap.empty();
  ReferenceModules modules;
  if (georef)
    modules = transfer->reference_modules();
  SidecarStyle style;
  style.format = format;
  style.has_band = heights.scaled && !to_standard_output;
  style.band = heights.band;
  SidecarFiles sidecars(georef ? &modules : nullptr, output, console, !a.quiet,
                        style);
  std::unique_ptr<SafeOutput> json_file;
  if (!json.empty() && (json_file = heightmap_sidecar(output, json)))
    sidecars.add(std::move(json_file));
  console.flush();
  // The image is whole and goes in place even if the lines asked for with
  // -v then cannot be written; the caller still reports that failure. The
  // image and its sidecars go in place together: a signal waits for the
  // renames, so no image stands beside another one's sidecars.
  bool placed = false;
  if (unlooked) {
    const Uninterrupted together;
    placed = sidecars.commit_unless_taken(output, console);
  }
  std::unique_ptr<SafeOutput> checked;
  std::unique_ptr<SidecarFiles> beside;
  if (unlooked && !placed) {
    refuse_overwriting_input(job, *transfer, false);
    checked = std::make_unique<SafeOutput>(image);
    refuse_unsafe_names(*checked, *transfer, a, format);
    output.copy_to(*checked);
    beside = std::make_unique<SidecarFiles>(sidecars, *checked, console);
  }
  SafeOutput &image_out = checked ? *checked : output;
  const SidecarFiles &image_sidecars = beside ? *beside : sidecars;
  // The file written, through any link ("standard output" for "-"), and
  // its sidecars.
  std::vector<std::string> written = {image_out.shown()};
  for (const std::string &name : image_sidecars.shown())
    written.push_back(name);
  if (!json.empty() && image_out.replaces())
    written.push_back(heightmap_json_name(image_out.shown()));
  if (!placed) {
    const Uninterrupted together;
    (beside ? *beside : sidecars).commit(image_out);
  }
  // After the dialogue's own lines, once: what now stands where.
  std::string line = "wrote:  ";
  for (std::size_t i = 0; i < written.size(); ++i)
    line += (i ? ", " : "") + printable(written[i]);
  console.write(line + "\n");
}
