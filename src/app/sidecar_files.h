// The files that place the image for GIS programs, beside OUTPUT.tga (the
// file it is written to, through any link): OUTPUT.tgw (the world file),
// OUTPUT.tga.aux.xml (GDAL's) and OUTPUT.prj. Like the image they are
// written to new files, put in place together with it when all are
// complete.
#ifndef VALDOREN_APP_SIDECAR_FILES_H
#define VALDOREN_APP_SIDECAR_FILES_H

#include "app/formats.h"
#include "app/transfer.h"
#include "georef/aux_xml.h"
#include "georef/reference.h"
#include "io/safe_output.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Console;

// The sidecars' names for an image: the world file's extension is the
// first two letters of a three-letter one and a 'w' (".tga" gives ".tgw"),
// otherwise ".wld" is added.
std::string world_file_name(const std::string &image);
// The world file's name for an image of `format`, as the format's row in
// the table of formats names it (".png" gives ".pgw", ".r16" ".r16w").
std::string world_file_name(const std::string &image, OutputFormat format);
std::string prj_name(const std::string &image);
std::string aux_xml_name(const std::string &image);

// Stops the run when the image's name is one of its own sidecars' names
// ("dem.prj"; "dem.raw", whose world file is "dem.raw"): the sidecar would
// overwrite it. Asked before anything is written.
void refuse_image_named_as_sidecar(const SafeOutput &image,
                                   OutputFormat format = OutputFormat::Tga);

// What sets a format's sidecars apart from the picture's: the world file's
// name, and for the 16-bit heightmaps the band their .aux.xml declares.
struct SidecarStyle {
  OutputFormat format = OutputFormat::Tga;
  // The values mean nothing without their Scale and Offset, so this
  // .aux.xml is written even for an image not placed (then alone).
  bool has_band = false;
  georef::HeightBand band;
};

// The raster's place from the transfer's reference modules, each read and
// judged; a module that does not give it stops the run.
georef::Placement placement_of(const ReferenceModules &modules);
// The same, where the transfer's image is written without its place when
// the transfer does not give it: false then (told on the console, and on
// standard error when `warnings`). A module the system does not let us
// read stops the run (sdts::Unreadable).
bool read_placement(const ReferenceModules &modules, Console &console,
                    bool warnings, georef::Placement &placement);
// The placement's lines for -v.
void say_placement(Console &console, const georef::Placement &placement);

class SidecarFiles {
public:
  // Reads the transfer's reference modules and writes the sidecars of
  // `image` to new files beside the file it replaces; null `modules`: no
  // sidecars are wanted. A missing module is told on the console (shown
  // with -v); one that cannot be used gets one warning line on standard
  // error, unless `warnings` is off (-q). Either way the image is then
  // written alone. Stops when a sidecar cannot be written or cannot
  // replace what stands at its name.
  SidecarFiles(const ReferenceModules *modules, const SafeOutput &image,
               Console &console, bool warnings = true,
               const SidecarStyle &style = SidecarStyle());

  // The sidecars of an image placed as given (a mosaic's), written as
  // above.
  SidecarFiles(const georef::Placement &placement, const SafeOutput &image,
               Console &console, const SidecarStyle &style = SidecarStyle());

  // The same sidecars, for `image`, the output checked as any other that
  // takes the place of `unlooked`'s image, whose name was taken: each name
  // is looked at and the sidecar written as the constructor above does,
  // with what `unlooked` read, whose own new sidecars go; then its lines
  // are said.
  SidecarFiles(SidecarFiles &unlooked, const SafeOutput &image,
               Console &console);

  // Whether the image gets its sidecars (written, or already in place).
  bool placed() const { return placed_; }
  // The sidecars that stand beside the image once it is in place, as
  // shown: all three when placed, else the band's .aux.xml or none.
  std::vector<std::string> shown() const;

  // One more new file beside the image, put in place with it.
  void add(std::unique_ptr<SafeOutput> output) {
    outputs_.push_back(std::move(output));
  }

  // Puts the sidecars and then the image in place, all or none (a sidecar
  // that already holds the same text is left as it is); when the image is
  // written alone, removes older ones of that image, which would place the
  // new image wrongly. An old one that cannot be replaced or removed stops
  // the run before the image moves.
  void commit(SafeOutput &image);
  // For an image made Unlooked (its sidecars are made so too, and what the
  // constructor says is held until here): the image and then its sidecars,
  // each put under its name where nothing stands there, and said on
  // `console`. False, with nothing placed and nothing said, where something
  // stands at one of the names.
  bool commit_unless_taken(SafeOutput &image, Console &console);

private:
  // Writes the sidecars of an image placed at `placement`.
  void place(const georef::Placement &placement, const SafeOutput &image,
             Console &console);
  // Writes the sidecars beside `image`, once every name is looked at.
  void write_beside(const SafeOutput &image);
  // Makes them under their names at once, for an image made so.
  void write_unlooked(const SafeOutput &image);
  // The band's .aux.xml alone, for an image that is not placed.
  void write_band_alone(const SafeOutput &image);
  void write(const SafeOutput &image, const std::string &name,
             const std::string &shown, const std::string &text);

  bool image_is_file_;
  bool wanted_ = false; // sidecars were asked for
  SidecarStyle style_;
  std::vector<std::string> kept_, kept_shown_; // the sidecars that stand
  bool placed_ = false;  // the sidecars are written, or already hold this
  bool read_ = false;    // the placement was read, and the texts are its
  std::string texts_[3]; // the world file, GDAL's sidecar, the .prj file
  std::string said_;     // what is said once the names are known
  std::vector<std::unique_ptr<SafeOutput>> outputs_;
};

#endif
