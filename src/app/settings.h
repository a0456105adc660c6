// What a run asks of its conversions beyond the files named: the command
// line's options, as the conversions and the catalogue take them.
#ifndef VALDOREN_APP_SETTINGS_H
#define VALDOREN_APP_SETTINGS_H

#include <cstdint>
#include <string>

struct Settings {
  // -v and -q: the later one given wins.
  bool verbose = false;
  bool quiet = false;
  bool georef = true; // sidecars beside the image when the transfer places it
  // --range MIN MAX: one gray scale whatever the transfer's own extremes.
  bool fixed_range = false;
  std::int16_t range_min = 0;
  std::int16_t range_max = 0;
  // -f, --format NAME: the output's format whatever its name; "" for the
  // one its extension names.
  std::string format;
  // --heightmap=ENGINE: "unity" or "unreal", a heightmap for that engine
  // (then `format` names its format); "" for none.
  std::string heightmap;
  // --outdir DIR: every file given is a transfer, each written as DIR/NAME.tga.
  std::string outdir;
  unsigned jobs = 0; // -j N; 0 when not given
};

#endif
