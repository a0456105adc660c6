/*
 * Turns descriptive modules into plain values: each reader loads every data record through
 * Records, then picks out subfields as trimmed text, which number_of converts where a number is
 * wanted. Codes and descriptions are compared in capitals, while text kept for the caller stays in
 * its own letter case. A missing subfield reads as empty text, so each reader settles whether that
 * stops the run or leaves a default.
 */
#include "sdts/descriptors.h"

#include "io/errors.h"
#include "iso8211/module.h"
#include "sdts/first_record.h"

#include <cerrno>
#include <cmath>
#include <vector>

namespace sdts {

namespace {

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A subfield of the record's field `tag`, trimmed; "" when absent.
std::string text_of(const iso8211::Record &record, const char *tag,
                    const char *label) {
  const iso8211::Field *field = record.find(tag);
  if (!field)
    return std::string();
  const iso8211::Subfield *s = field->find(label);
  if (!s)
    return std::string();
  // A binary subfield has its value in `binary`, so it is written out in decimal: -32767 becomes
  // "-32767", which number_of can read back.
  if (s->defn && s->defn->type == 'B')
    return std::to_string(s->binary);
  return trimmed(s->text);
}

// A number written in a subfield, or a stop naming it.
double number_of(const std::string &text, const std::string &shown,
                 const std::string &what) {
  char *end = nullptr;
  // Cleared first, because an ERANGE left by an earlier call would reject a good number.
  errno = 0;
  const double v = real_value(text.c_str(), &end);
  // Empty text needs its own test, since strtod then leaves `end` at the terminator as if all had
  // been read; "nan" and "inf" parse whole and are caught by isfinite.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    fatal(shown, what + " \"" + printable(text) + "\" is not a number");
  return v;
}

// Every data record of a small module, with the module whose field
// descriptions they point to.
struct Records {
  Records(std::istream &in, const std::string &shown) : module(in, shown) {
    // Each record is read in its place in the list.
    for (list.emplace_back(); module.next(list.back());)
      list.emplace_back();
    // The read that finds no more records leaves one unused entry at the end; with it dropped, an
    // empty list means no data records.
    list.pop_back();
    if (list.empty())
      fatal(shown, "holds no data record");
  }
  iso8211::Module module;
  std::vector<iso8211::Record> list;
};

} // namespace

CellSchema read_ddsh(std::istream &in, const std::string &shown) {
  const Records records(in, shown);
  const iso8211::Record *cells = &records.list.front();
  for (const iso8211::Record &r : records.list)
    if (upper(text_of(r, "DDSH", "TYPE")) == "CELL") {
      cells = &r;
      break;
    }
  // Only the fallback can fail here: a record that matched CELL has a DDSH field, so the one named
  // is record 1.
  if (!cells->find("DDSH"))
    fatal(shown, "data record 1 has no DDSH field");
  CellSchema schema;
  schema.format = text_of(*cells, "DDSH", "FMT");
  const std::string format = upper(schema.format);
  if (format == "BI16")
    schema.type = CellType::Int16;
  else if (format == "BFP32")
    schema.type = CellType::Float32;
  else
    fatal(shown, "cell format (FMT) \"" + printable(schema.format) +
                     "\" is not handled (BI16 or BFP32 are)");
  const std::string unit = text_of(*cells, "DDSH", "UNIT");
  const std::string unit_upper = upper(unit);
  if (unit_upper == "METERS" || unit_upper == "METRES")
    schema.unit = HeightUnit::Metres;
  else if (unit_upper == "FEET")
    schema.unit = HeightUnit::Feet;
  else
    fatal(shown, "elevation unit (UNIT) \"" + printable(unit) +
                     "\" is not handled (METERS or FEET are)");
  const std::string precision = text_of(*cells, "DDSH", "PREC");
  if (!precision.empty())
    schema.precision = number_of(precision, shown, "precision (PREC)");
  return schema;
}

CellDomain read_ddom(std::istream &in, const std::string &shown) {
  CellDomain domain;
  const Records records(in, shown);
  for (const iso8211::Record &r : records.list) {
    if (upper(text_of(r, "DDOM", "RAVA")) != "VALUE")
      continue;
    const std::string described = upper(text_of(r, "DDOM", "DVDF"));
    const std::string value = text_of(r, "DDOM", "DVAL");
    // VOID is tried first, so a description holding both words sets the void value; among several
    // matching records the last one wins.
    if (described.find("VOID") != std::string::npos)
      domain.void_value = number_of(value, shown, "void value (DVAL)");
    else if (described.find("FILL") != std::string::npos)
      domain.fill_value = number_of(value, shown, "fill value (DVAL)");
  }
  return domain;
}

Identification read_iden(std::istream &in, const std::string &shown) {
  const Records records(in, shown);
  const iso8211::Record &r = records.list.front();
  if (!r.find("IDEN"))
    fatal(shown, "data record 1 has no IDEN field");
  Identification id;
  // A subfield the record lacks leaves its string empty and stops nothing.
  id.title = text_of(r, "IDEN", "TITL");
  id.map_date = text_of(r, "IDEN", "MPDT");
  id.creation_date = text_of(r, "IDEN", "DCDT");
  return id;
}

const char *unit_symbol(HeightUnit unit) {
  switch (unit) {
  case HeightUnit::Metres:
    return "m";
  case HeightUnit::Feet:
    return "ft";
  case HeightUnit::Unknown:
    break;
  }
  return "";
}

} // namespace sdts
