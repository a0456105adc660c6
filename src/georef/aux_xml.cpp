#include "georef/aux_xml.h"

#include "georef/crs.h"
#include "georef/sidecars.h"

namespace georef {

namespace {

// The numbers in the fewest digits that read back as the same doubles, so
// that GDAL's reading gives the heights this program computed.
std::string band_element(const HeightBand &band) {
  std::string text = "  <PAMRasterBand band=\"1\">\n    <NoDataValue>" +
                     shortest(band.no_data) + "</NoDataValue>\n";
  if (!band.unit.empty())
    text += "    <UnitType>" + xml_escaped(band.unit) + "</UnitType>\n";
  return text + "    <Offset>" + shortest(band.offset) +
         "</Offset>\n    <Scale>" + shortest(band.scale) +
         "</Scale>\n  </PAMRasterBand>\n";
}

} // namespace

std::string heights_aux_xml(const HeightBand &band) {
  return "<PAMDataset>\n" + band_element(band) + "</PAMDataset>\n";
}

std::string heights_aux_xml(const HeightBand &band, const Placement &p) {
  return "<PAMDataset>\n  <SRS>" + xml_escaped(crs_wkt(p.system)) +
         "</SRS>\n  <GeoTransform>" + shortest(p.left) + ", " +
         shortest(p.cell_width) + ", 0, " + shortest(p.top) + ", 0, " +
         shortest(-p.cell_height) + "</GeoTransform>\n" + band_element(band) +
         "</PAMDataset>\n";
}

} // namespace georef
