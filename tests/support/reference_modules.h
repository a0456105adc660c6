// Hand-made ISO 8211 records and the reference modules of a transfer
// (IREF, RSDF, XREF), for the reader's tests, the command line's and the
// fuzz seeds. Every byte is placed here, so a test can cut or bend any.
#ifndef VALDOREN_TEST_REFERENCE_MODULES_H
#define VALDOREN_TEST_REFERENCE_MODULES_H

#include <string>
#include <vector>

namespace reference_modules {

constexpr char ut = 0x1f; // unit terminator
constexpr char ft = 0x1e; // field terminator

struct Field {
  std::string tag;
  std::string data; // without the field terminator, which is added
};

// The entry map's widths: digits of a field length, of a position, of a tag.
struct EntryMap {
  int length = 3, position = 4, tag = 4;
};

// One record: leader (`id` 'L' for the DDR, which gets the field control
// length "06"), directory and fields.
std::string record(char id, const std::vector<Field> &fields,
                   EntryMap map = {});

// A field description for the DDR: "1600;&" controls, name, labels, formats.
Field description(const std::string &tag, const std::string &name,
                  const std::string &labels, const std::string &formats);

// A DDR with the "0000" and "0001" descriptions first, then `more`.
std::string ddr(const std::string &module, const std::vector<Field> &more,
                EntryMap map = {});

// Subfields joined by unit terminators.
std::string joined(const std::vector<std::string> &subfields);

struct Iref {
  std::string sfax = "1.0", sfay = "1.0", xorg = "0.0", yorg = "0.0",
              xhrs = "30.0", yhrs = "30.0";
};
std::string iref_module(const Iref &values);

// SADR as ASCII reals, "(2R)".
std::string rsdf_module(const std::string &x, const std::string &y,
                        const std::string &corner = "TL");
// SADR as two 32-bit integers, "(2B(32))", high byte first.
std::string rsdf_binary_module(long x, long y);

std::string xref_module(const std::string &system, const std::string &datum,
                        const std::string &zone);

// An LDEF module laid out as the USGS writes it, byte for byte like the
// bundled sample's for the same values: the converter finds its row count
// at byte 267. `intr` is the cells' reference point ("CE", "TL").
std::string ldef_module(const std::string &rows, const std::string &cols,
                        const std::string &intr);

} // namespace reference_modules

#endif
