// An ISO 8211 module read record by record: its data descriptive record
// first, then data records with their fields split into subfields.
#ifndef VALDOREN_ISO8211_MODULE_H
#define VALDOREN_ISO8211_MODULE_H

#include "iso8211/field_defn.h"
#include "iso8211/record.h"

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace iso8211 {

class Module {
public:
  // Reads the module's DDR from `in`, which outlives it: a file, a module
  // read into memory or an archive's member, opened by the caller. Stops
  // naming it as `shown` when the DDR cannot be read.
  Module(std::istream &in, const std::string &shown);
  // Reads the module from `bytes`, which outlive it: a module read whole,
  // taken record by record where it lies. Its end reads as the file's.
  Module(std::string_view bytes, const std::string &shown);
  // It reads the caller's stream: never copied nor moved.
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  // The module's name in messages.
  const std::string &path() const { return path_; }
  // The description of that tag, or null.
  const FieldDefn *find(std::string_view tag) const;

  // Reads the next data record into `record`, its fields pointing at this
  // module's descriptions; false at the end of the file. Stops naming the
  // file and the record when the record cannot be read. A record without
  // leader (one that repeats an 'R' record's) is not read.
  bool next(Record &record);

private:
  // The bytes of the next record, or none at the end of the file; never
  // more than its leader's length, which is at most 99,999. They stay
  // until the next record is read.
  std::string_view read_record(bool is_ddr, Leader &leader);
  std::string_view read_from_memory(bool is_ddr, Leader &leader);
  [[noreturn]] void fail(const std::string &what) const;
  void read_ddr();

  std::string path_;
  std::istream *in_ = nullptr; // none: the module is read from memory_
  std::string_view memory_;    // what is left of it there
  std::string record_;         // the record last read from in_
  std::string ddr_;            // the DDR read from in_, which defns_ point into
  std::vector<FieldDefn> defns_;
  std::vector<RawField> fields_; // of the record last read
  int records_ = 0;              // read so far, the DDR counted
};

} // namespace iso8211

#endif
