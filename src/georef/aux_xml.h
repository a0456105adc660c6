// GDAL's auxiliary XML (its PAM format) for an image of scaled heights: the
// band's NoData value, and the Scale and Offset that turn a value back into
// a height in the unit the band names.
#ifndef VALDOREN_GEOREF_AUX_XML_H
#define VALDOREN_GEOREF_AUX_XML_H

#include "georef/reference.h"

#include <string>

namespace georef {

struct HeightBand {
  double scale = 1; // height = value * scale + offset
  double offset = 0;
  double no_data = 0;
  // The heights' unit as GDAL names it ("m", "ft"); none when empty.
  std::string unit;
};

// The band alone, for an image placed by its world file.
std::string heights_aux_xml(const HeightBand &band);

// The band with the coordinate system and the geotransform (from the
// top-left corner of the top-left cell), which GDAL takes from here before
// a world file, and which its PNG reader finds nowhere else.
std::string heights_aux_xml(const HeightBand &band, const Placement &p);

} // namespace georef

#endif
