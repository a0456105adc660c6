// An ISO 8211 module read record by record: its data descriptive record
// first, then data records with their fields split into subfields.
#ifndef VALDOREN_ISO8211_MODULE_H
#define VALDOREN_ISO8211_MODULE_H

#include "iso8211/field_defn.h"
#include "iso8211/record.h"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace iso8211 {

class Module {
public:
  // Opens the module and reads its DDR; stops naming the file (as `shown`,
  // when given) when it does not open or its DDR cannot be read.
  explicit Module(const std::string &path, const std::string &shown = {});
  // Reads the module from `in`, which outlives it, such as a file already
  // read into memory; stops naming it as `shown`.
  Module(std::istream &in, const std::string &shown);
  // It may point at its own file: never copied nor moved.
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  // The module's name in messages.
  const std::string &path() const { return path_; }
  const std::vector<FieldDefn> &fields() const { return defns_; }
  // The description of that tag, or null.
  const FieldDefn *find(const std::string &tag) const;

  // Reads the next data record into `record`, its fields pointing at this
  // module's descriptions; false at the end of the file. Stops naming the
  // file and the record when the record cannot be read. A record without
  // leader (one that repeats an 'R' record's) is not read.
  bool next(Record &record);

private:
  // The bytes of the next record, or an empty string at the end of the
  // file; never more than its leader's length, which is at most 99,999.
  std::string read_record(bool is_ddr, Leader &leader);
  [[noreturn]] void fail(const std::string &what) const;
  void read_ddr();

  std::string path_;
  std::ifstream file_;
  std::istream *in_ = &file_; // the file, or the caller's stream
  std::vector<FieldDefn> defns_;
  int records_ = 0; // read so far, the DDR counted
};

} // namespace iso8211

#endif
