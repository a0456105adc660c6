/*
 * Builds small SDTS modules as ISO 8211 byte strings, each a descriptive record ('L') followed by
 * one data record ('D'). The module functions supply labels, formats and values, and record()
 * works out the directory, lengths and leader from them. Values must follow the order of the
 * labels and formats, as nothing here compares them.
 */
#include "reference_modules.h"

#include <cstdio>
#include <stdexcept>

namespace reference_modules {

namespace {

// The printf width is only a minimum, so the length is checked after: digits(7, 5) gives "00007",
// but digits(100, 2) gives "100" and throws.
std::string digits(std::size_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*zu", width, value);
  if (std::string(text).size() != static_cast<std::size_t>(width))
    throw std::logic_error("a value does not fit the entry map");
  return text;
}

// The mask keeps the low 32 bits in two's complement: 1005 gives 00 00 03 ed, and -1 gives ff ff
// ff ff.
std::string big_endian32(long v) {
  const auto u = static_cast<unsigned long>(v) & 0xffffffffUL;
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8)
    s += static_cast<char>((u >> shift) & 0xff);
  return s;
}

} // namespace

std::string record(char id, const std::vector<Field> &fields, EntryMap map) {
  std::string directory, area;
  for (const Field &f : fields) {
    // The extra 1 counts the `ft` added to the data below. The position is the area's size before
    // this field joins it: data of 5 and 9 bytes gets lengths 6 and 10 at positions 0 and 6.
    directory += f.tag + digits(f.data.size() + 1, map.length) +
                 digits(area.size(), map.position);
    area += f.data + ft;
  }
  directory += ft;
  const std::size_t base = 24 + directory.size();
  std::string leader = digits(base + area.size(), 5);
  // Both choices are 7 characters long. With 5 for the length, 5 for the base, 3 spaces and 4 map
  // digits, that makes the 24 bytes counted in `base`.
  leader += id == 'L' ? "2L 1 06" : " " + std::string(1, id) + "     ";
  leader += digits(base, 5) + "   " + std::to_string(map.length) +
            std::to_string(map.position) + "0" + std::to_string(map.tag);
  return leader + directory + area;
}

Field description(const std::string &tag, const std::string &name,
                  const std::string &labels, const std::string &formats) {
  return {tag, "1600;&" + name + ut + labels + ut + formats};
}

std::string ddr(const std::string &module, const std::vector<Field> &more,
                EntryMap map) {
  std::vector<Field> fields = {
      {"0000", "0000;&" + module + ".DDF" + ut + ut},
      {"0001", std::string("0100;&DDF RECORD IDENTIFIER") + ut + ut}};
  fields.insert(fields.end(), more.begin(), more.end());
  return record('L', fields, map);
}

// An empty subfield keeps its separator, so those after it stay in place; xref_module relies on
// this for its empty COMT.
std::string joined(const std::vector<std::string> &subfields) {
  std::string s;
  for (std::size_t i = 0; i < subfields.size(); ++i)
    s += (i == 0 ? "" : std::string(1, ut)) + subfields[i];
  return s;
}

std::string iref_module(const Iref &v) {
  return ddr("IREF", {description("IREF", "Internal Spatial Reference",
                                  "MODN!RCID!SATP!XLBL!YLBL!HFMT!SFAX!SFAY!"
                                  "XORG!YORG!XHRS!YHRS",
                                  "(A,I,4A,6R)")}) +
         record('D', {{"0001", "1"},
                      {"IREF", joined({"IREF", "1", "2-TUPLE", "Easting",
                                       "Northing", "R", v.sfax, v.sfay, v.xorg,
                                       v.yorg, v.xhrs, v.yhrs})}});
}

namespace {

// `address` goes in as given and must suit `formats`: joined text for "(2R)", or two 4-byte
// integers with nothing between them for "(2B(32))".
std::string rsdf(const std::string &formats, const std::string &address,
                 const std::string &corner) {
  return ddr("RSDF", {description("RSDF", "Raster Definition",
                                  "MODN!RCID!OBRP!SCOR", "(A,I,2A)"),
                      description("SADR", "Spatial Address", "X!Y", formats)}) +
         record('D', {{"0001", "1"},
                      {"RSDF", joined({"RSDF", "1", "G2", corner})},
                      {"SADR", address}});
}

} // namespace

std::string rsdf_module(const std::string &x, const std::string &y,
                        const std::string &corner) {
  return rsdf("(2R)", joined({x, y}), corner);
}

std::string rsdf_binary_module(long x, long y) {
  return rsdf("(2B(32))", big_endian32(x) + big_endian32(y), "TL");
}

std::string xref_module(const std::string &system, const std::string &datum,
                        const std::string &zone) {
  return ddr("XREF",
             {description("XREF", "External Spatial Reference",
                          "MODN!RCID!COMT!RSNM!HDAT!ZONE", "(A,I,4A)")}) +
         record('D',
                {{"0001", "1"},
                 {"XREF", joined({"XREF", "1", "", system, datum, zone})}});
}

std::string ldef_module(const std::string &rows, const std::string &cols,
                        const std::string &intr) {
  // The data record's map has one position digit, which is enough: "0000001" and its `ft` take 8
  // bytes, so LDEF starts at 8.
  const EntryMap ddr_map{2, 2, 4};
  std::string module =
      record('L',
             {{"0000", "0000;&LAYER DEFINITION MODULE  "},
              {"0001", std::string("0100;&RECORD ID") + ut + ut},
              description("LDEF", "LAYER DEFINITION",
                          "MODN!RCID!CMNM!LLBL!CODE!NROW!NCOL!SORI!SOCI!RWOO!"
                          "CLOO!INTR",
                          "(A,I,3A,6I,A)")},
             ddr_map) +
      record('D',
             {{"0001", "0000001"},
              {"LDEF", joined({"LDEF", "1", "CEL0", "ELEVATION", "V", rows,
                               cols, "1", "1", "0", "0", intr})}},
             {2, 1, 4});
  // The DDR's leader as the USGS fills it: inline code extensions, and the
  // extended character set's mark.
  module[7] = 'E';
  module[18] = '!';
  // The descriptive record takes 196 bytes, the data record's leader and directory 39, and the
  // data before NROW 32, which makes 267. Changing a text ahead of the row count moves it and
  // throws here.
  if (module.compare(267, rows.size(), rows) != 0)
    throw std::logic_error("the LDEF module's row count is not at byte 267");
  return module;
}

} // namespace reference_modules
