#include "app/sidecar_files.h"

#include "app/transfer.h"
#include "console/console.h"
#include "georef/crs.h"
#include "georef/reference.h"
#include "georef/sidecars.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/paths.h"
#include "io/platform/platform.h"
#include "sdts/first_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The new file is written through the descriptor that made it.
void write_text(int fd, const std::string &shown, const std::string &text) {
  if (!platform::write_all(fd, text.data(), text.size(), ENOSPC))
    fatal(shown, "cannot write", errno);
}

// Whether the file already holds exactly `text`: then it stays as it is.
// Replacing a file by rename makes ext4 write the new one out at once,
// which would cost a sidecar more than the rest of the run.
bool holds(int folder, const std::string &name, const std::string &text) {
  // A link is never read through: it is replaced, as below.
  const Descriptor fd(platform::open_for_reading_at(folder, name));
  if (fd.get() < 0)
    return false;
  platform::FileStatus info;
  if (!platform::status_of(fd.get(), info) ||
      info.kind != platform::FileStatus::Kind::regular)
    return false;
  std::string bytes(text.size() + 1, '\0');
  const ssize_t got = platform::read_all(fd.get(), &bytes[0], bytes.size());
  return got == static_cast<ssize_t>(text.size()) &&
         bytes.compare(0, text.size(), text) == 0;
}

// A sidecar replaces a plain file or a symbolic link, never what a link
// leads to: a link planted beside the image must not turn the sidecar
// against another file.
bool is_plain_file_link_or_absent(int folder, const std::string &name) {
  platform::FileStatus info;
  return !platform::status_at(folder, name, info) ||
         info.kind == platform::FileStatus::Kind::regular ||
         info.kind == platform::FileStatus::Kind::link;
}

// The sidecars beside the file the image replaces: each name in its folder,
// its path as shown, and what it is.
struct Sidecar {
  std::string name, shown;
  const char *what;
};
std::vector<Sidecar> sidecars_of(const SafeOutput &image, OutputFormat format) {
  return {
      {world_file_name(image.name(), format),
       world_file_name(image.shown(), format), "world file"},
      {aux_xml_name(image.name()), aux_xml_name(image.shown()), "GDAL sidecar"},
      {prj_name(image.name()), prj_name(image.shown()), ".prj file"}};
}

// A reference module's stream. One that is not there (a link to nothing)
// or is no file is the transfer's fault, and leaves the image without its
// sidecars; any other refusal is the system's, and fails the run.
std::istream &opened(const ModuleSource &module, ModuleFile &file) {
  ModuleSource::Refusal why;
  std::istream *in = module.open(file, why);
  if (in)
    return *in;
  const std::string what = module.shown() + ": cannot open: " + why.reason;
  if (why.error == 0 || why.error == ENOENT || why.error == ENOTDIR ||
      why.error == ELOOP)
    throw Stop(what);
  throw sdts::Unreadable(what);
}

void say(Console &console, const std::string &line) {
  console.write(line);
  console.write("\n");
}

} // namespace

std::string world_file_name(const std::string &image) {
  const std::string name = name_of(image);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4)
    return image + ".wld";
  const char last = image.back();
  const bool upper = last >= 'A' && last <= 'Z';
  return image.substr(0, image.size() - 1) + (upper ? 'W' : 'w');
}

std::string world_file_name(const std::string &image, OutputFormat format) {
  const WorldFileName rule = format_info(format).world;
  if (rule == WorldFileName::Tga || rule == WorldFileName::None)
    return world_file_name(image);
  const std::string name = name_of(image);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return image + ".wld";
  const char last = image.back();
  const char w = last >= 'A' && last <= 'Z' ? 'W' : 'w';
  if (rule == WorldFileName::Appended)
    return image + w;
  // GDAL's first guess: "x.png" gives "x.pgw", "x.PNG" "x.PGW".
  return image.substr(0, image.size() - (name.size() - dot - 1)) +
         name[dot + 1] + last + w;
}

std::string prj_name(const std::string &image) {
  const std::string name = name_of(image);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return image + ".prj";
  return image.substr(0, image.size() - (name.size() - dot)) + ".prj";
}

std::string aux_xml_name(const std::string &image) {
  return image + ".aux.xml";
}

void refuse_image_named_as_sidecar(const SafeOutput &image,
                                   OutputFormat format) {
  if (!image.replaces())
    return;
  for (const Sidecar &s : sidecars_of(image, format)) {
    if (s.name == image.name())
      fatal(image.shown(), std::string("is also the name of its ") + s.what +
                               "; the sidecar would overwrite the image "
                               "(--no-georef writes the image alone)");
    // DEM.PRJ and its DEM.prj are one file where the folder ignores case.
    if (same_name_in(image.folder(), s.name, image.name()))
      fatal(image.shown(), std::string("is also its ") + s.what + " " +
                               s.shown +
                               " in a folder that ignores letter case; the "
                               "sidecar would overwrite the image "
                               "(--no-georef writes the image alone)");
  }
}

georef::Placement placement_of(const ReferenceModules &modules) {
  // In the order the placement needs them, each read and then judged.
  // A reference module is small: one read each.
  ModuleFile file(4096);
  const auto in = [&](const ModuleSource &module) -> std::istream & {
    return opened(module, file);
  };
  const georef::InternalReference iref = georef::internal_reference(
      sdts::read_iref(in(modules.iref), modules.iref.shown()),
      modules.iref.shown());
  const georef::RasterDefinition rsdf =
      sdts::read_rsdf(in(modules.rsdf), modules.rsdf.shown());
  const georef::CellPoint point = georef::cell_point(
      sdts::read_ldef(in(modules.ldef), modules.ldef.shown()),
      modules.ldef.shown());
  const georef::ExternalReference xref = georef::external_reference(
      sdts::read_xref(in(modules.xref), modules.xref.shown()),
      modules.xref.shown());
  return georef::place(iref, rsdf, point, xref, modules.rsdf.shown());
}

bool read_placement(const ReferenceModules &modules, Console &console,
                    bool warnings, georef::Placement &placement) {
  if (!modules.missing.empty()) {
    say(console, "no georeferencing:  " + printable(modules.missing));
    return false;
  }
  try {
    placement = placement_of(modules);
  } catch (const sdts::Unreadable &) {
    // Not the transfer's fault: the run fails, and older sidecars stay.
    throw;
  } catch (const Stop &stop) {
    console.flush();
    if (warnings)
      std::fprintf(stderr,
                   "valdoren: warning: %s; the image is written without "
                   "georeferencing\n",
                   printable(stop.what()).c_str());
    return false;
  }
  return true;
}

void say_placement(Console &console, const georef::Placement &placement) {
  say(console, "top-left corner:  " + georef::shortest(placement.left) + " " +
                   georef::shortest(placement.top));
  say(console, "cell size:  " + georef::shortest(placement.cell_width) + " x " +
                   georef::shortest(placement.cell_height));
  say(console, "coordinate system:  " + georef::crs_name(placement.system) +
                   " (EPSG " +
                   std::to_string(georef::utm_epsg(placement.system.datum,
                                                   placement.system.zone)) +
                   ")");
}

namespace {

// Holds what is said until it is known to be true.
class HeldConsole : public Console {
public:
  explicit HeldConsole(std::string &text) : text_(text) {}
  void write(std::string_view text) override { text_ += text; }
  void flush() override {}
  int read_byte() override { return -1; }
  void wait_key() override {}

private:
  std::string &text_;
};

} // namespace

SidecarFiles::SidecarFiles(const ReferenceModules *found,
                           const SafeOutput &image, Console &console,
                           bool warnings, const SidecarStyle &style)
    : image_is_file_(image.replaces()), wanted_(found != nullptr),
      style_(style) {
  if (!found) {
    write_band_alone(image);
    return;
  }
  if (!image_is_file_) {
    say(console, "no georeferencing:  the image is no plain file");
    return;
  }
  // An image made under its name at once says its lines only once it
  // stands there.
  HeldConsole held(said_);
  Console &told = image.unlooked() ? held : console;
  georef::Placement placement;
  if (!read_placement(*found, told, warnings, placement)) {
    write_band_alone(image);
    return;
  }
  place(placement, image, told);
}

SidecarFiles::SidecarFiles(const georef::Placement &placement,
                           const SafeOutput &image, Console &console,
                           const SidecarStyle &style)
    : image_is_file_(image.replaces()), wanted_(true), style_(style) {
  if (!image_is_file_) {
    say(console, "no georeferencing:  the image is no plain file");
    return;
  }
  place(placement, image, console);
}

SidecarFiles::SidecarFiles(SidecarFiles &unlooked, const SafeOutput &image,
                           Console &console)
    : image_is_file_(image.replaces()), wanted_(unlooked.wanted_),
      style_(unlooked.style_) {
  // Their texts are kept: the files go now, and their descriptors with them.
  unlooked.outputs_.clear();
  if (!wanted_)
    return;
  if (!image_is_file_) {
    say(console, "no georeferencing:  the image is no plain file");
    return;
  }
  read_ = unlooked.read_;
  for (std::size_t i = 0; i < 3; ++i)
    texts_[i] = unlooked.texts_[i];
  if (read_)
    write_beside(image);
  console.write(unlooked.said_);
}

void SidecarFiles::place(const georef::Placement &placement,
                         const SafeOutput &image, Console &console) {
  read_ = true;
  texts_[0] = georef::world_file(placement);
  texts_[1] = style_.has_band ? georef::heights_aux_xml(style_.band, placement)
                              : georef::aux_xml(placement);
  texts_[2] = georef::prj(placement);
  if (image.unlooked())
    write_unlooked(image);
  else
    write_beside(image);
  say_placement(console, placement);
}

void SidecarFiles::write_beside(const SafeOutput &image) {
  const std::vector<Sidecar> names = sidecars_of(image, style_.format);
  // Every name is looked at before any sidecar is written.
  for (const Sidecar &s : names)
    if (!is_plain_file_link_or_absent(image.folder(), s.name))
      fatal(s.shown, "is no plain file, so the sidecar cannot replace it");
  placed_ = true;
  for (std::size_t i = 0; i < names.size(); ++i)
    write(image, names[i].name, names[i].shown, texts_[i]);
}

void SidecarFiles::write_unlooked(const SafeOutput &image) {
  // No name is looked at: each is tried when it is put in place.
  const std::vector<Sidecar> names = sidecars_of(image, style_.format);
  placed_ = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    kept_.push_back(names[i].name);
    kept_shown_.push_back(names[i].shown);
    outputs_.push_back(std::make_unique<SafeOutput>(
        image.folder(), names[i].name, names[i].shown, SafeOutput::Unlooked{}));
    write_text(outputs_.back()->descriptor(), names[i].shown, texts_[i]);
  }
}

void SidecarFiles::write(const SafeOutput &image, const std::string &name,
                         const std::string &shown, const std::string &text) {
  kept_.push_back(name);
  kept_shown_.push_back(shown);
  if (holds(image.folder(), name, text))
    return;
  outputs_.push_back(std::make_unique<SafeOutput>(image.folder(), name, shown));
  write_text(outputs_.back()->descriptor(), shown, text);
}

void SidecarFiles::write_band_alone(const SafeOutput &image) {
  if (!style_.has_band || !image_is_file_)
    return;
  const std::string name = aux_xml_name(image.name());
  const std::string shown = aux_xml_name(image.shown());
  if (!is_plain_file_link_or_absent(image.folder(), name))
    fatal(shown, "is no plain file, so the sidecar cannot replace it");
  write(image, name, shown, georef::heights_aux_xml(style_.band));
}

std::vector<std::string> SidecarFiles::shown() const { return kept_shown_; }

bool SidecarFiles::commit_unless_taken(SafeOutput &image, Console &console) {
  // The image first, then its sidecars, as commit() does where nothing
  // stood: a run killed between two leaves the image with some of its own
  // sidecars. Where one name is taken, the image and its sidecars go back
  // off theirs, and commit() takes over.
  Placement placement;
  // Written alone, the image has older sidecars removed first, as there.
  if (!placed_)
    for (const Sidecar &s : sidecars_of(image, style_.format))
      placement.remove(image.folder(), s.name, s.shown);
  placement.put(image);
  for (const auto &output : outputs_)
    placement.put(*output);
  if (!placement.commit_unless_taken())
    return false;
  console.write(said_);
  return true;
}

void SidecarFiles::commit(SafeOutput &image) {
  // The old sidecars that will not stay go aside first, then the image
  // takes its name, then its new sidecars come: a run killed between two
  // renames leaves an image with some of its own sidecars, never one beside
  // sidecars that place another image, nor a sidecar without an image.
  Placement placement;
  if (image_is_file_)
    for (const Sidecar &s : sidecars_of(image, style_.format)) {
      if (same_name_in(image.folder(), s.name, image.name()))
        continue;
      const bool rewritten =
          std::any_of(outputs_.begin(), outputs_.end(),
                      [&](const auto &o) { return o->name() == s.name; });
      const bool kept =
          std::find(kept_.begin(), kept_.end(), s.name) != kept_.end();
      if (rewritten)
        placement.clear_for(image.folder(), s.name, s.shown);
      else if (!kept)
        placement.remove(image.folder(), s.name, s.shown);
    }
  placement.put(image);
  for (const auto &output : outputs_)
    placement.put(*output);
  placement.commit();
}
