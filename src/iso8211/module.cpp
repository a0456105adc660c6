/*
 * Reads a stream of ISO 8211 records strictly forward, one whole record in memory at a time. The
 * constructor takes the descriptive record and fills `defns_`; each next() then reads a data
 * record, splits it and decodes its fields by the description with the same tag. Format faults
 * thrown by the parsing functions are caught here and passed to fail(), which adds the record they
 * belong to.
 */
#include "iso8211/module.h"

#include "io/errors.h"

namespace iso8211 {

Module::Module(std::istream &in, const std::string &shown)
    : path_(shown), in_(&in) {
  read_ddr();
}

void Module::read_ddr() {
  Leader leader;
  const std::string ddr = read_record(true, leader);
  if (ddr.empty())
    fail("the module is empty");
  try {
    for (const RawField &f : split_fields(ddr, leader))
      defns_.push_back(parse_field_defn(f.tag, f.bytes, leader.control_length));
  } catch (const Fault &e) {
    fail(e.what());
  }
}

const FieldDefn *Module::find(const std::string &tag) const {
  for (const FieldDefn &d : defns_)
    if (d.tag == tag)
      return &d;
  return nullptr;
}

void Module::fail(const std::string &what) const {
  // The descriptive record is number 1 in `records_`, so a count of 2 is shown as data record 1.
  fatal(path_,
        (records_ <= 1 ? std::string("data descriptive record: ")
                       : "data record " + std::to_string(records_ - 1) + ": ") +
            what);
}

std::string Module::read_record(bool is_ddr, Leader &leader) {
  // Counted before the first byte is read, so that a failure names the record being read, not the
  // one before.
  ++records_;
  std::string bytes(leader_size, '\0');
  in_->read(&bytes[0], static_cast<std::streamsize>(leader_size));
  const auto got = static_cast<std::size_t>(in_->gcount());
  if (got == 0 && in_->eof())
    return std::string();
  if (got < leader_size)
    fail(in_->bad() ? "cannot be read" : "the file ends inside the leader");
  try {
    leader = parse_leader(bytes, is_ddr);
  } catch (const Fault &e) {
    fail(e.what());
  }
  // The leader's five digits bound what this allocates.
  bytes.resize(leader.record_length);
  // parse_leader() has refused lengths up to leader_size, so this cannot wrap and at least one
  // byte is left to read.
  const std::size_t rest = leader.record_length - leader_size;
  in_->read(&bytes[leader_size], static_cast<std::streamsize>(rest));
  const auto more = static_cast<std::size_t>(in_->gcount());
  if (more < rest)
    fail(in_->bad()
             ? "cannot be read"
             : "the file ends after " + std::to_string(leader_size + more) +
                   " of the record's " + std::to_string(leader.record_length) +
                   " bytes");
  return bytes;
}

bool Module::next(Record &record) {
  Leader leader;
  const std::string bytes = read_record(false, leader);
  if (bytes.empty())
    return false;
  record = Record();
  record.id = leader.id;
  try {
    for (const RawField &raw : split_fields(bytes, leader)) {
      // The pointer stays good for the module's life, since `defns_` is filled only during
      // construction. With a repeated tag the first description counts.
      const FieldDefn *d = find(raw.tag);
      if (!d)
        throw Fault(Fault::Format,
                    "field " + raw.tag +
                        " has no description in the data descriptive "
                        "record");
      record.fields.push_back(decode_field(*d, raw.bytes));
    }
  } catch (const Fault &e) {
    fail(e.what());
  }
  return true;
}

} // namespace iso8211
