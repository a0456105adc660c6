/*
 * Reads records in order from a stream or from memory. The constructor turns the descriptive
 * record into defns_; each call of next then reads a data record, splits it by its directory and
 * decodes each field by the description of its tag. read_record hides the source and returns an
 * empty view at the end. Faults from parsing are caught here and go to fail, which adds path and
 * record number.
 */
#include "iso8211/module.h"

#include "io/errors.h"

namespace iso8211 {

Module::Module(std::istream &in, const std::string &shown)
    : path_(shown), in_(&in) {
  read_ddr();
}

// in_ stays null, which sends read_record to memory_.
Module::Module(std::string_view bytes, const std::string &shown)
    : path_(shown), memory_(bytes) {
  read_ddr();
}

void Module::read_ddr() {
  Leader leader;
  std::string_view ddr = read_record(true, leader);
  if (ddr.empty())
    fail("the module is empty");
  if (in_) {
    // The descriptions outlive the record buffer's next fill.
    ddr_.swap(record_);
    // Swapping strings can invalidate views of them, so the view is taken afresh from ddr_, where
    // the descriptions will point.
    ddr = ddr_;
  }
  try {
    split_fields(ddr, leader, fields_);
    defns_.reserve(fields_.size());
    for (const RawField &f : fields_)
      defns_.push_back(parse_field_defn(f.tag, f.bytes, leader.control_length));
  } catch (const Fault &e) {
    fail(e.what());
  }
}

const FieldDefn *Module::find(std::string_view tag) const {
  // Of two descriptions with one tag the first wins. defns_ does not change after read_ddr, so the
  // pointer lasts as long as the module.
  for (const FieldDefn &d : defns_)
    if (d.tag == tag)
      return &d;
  return nullptr;
}

void Module::fail(const std::string &what) const {
  fatal(path_,
        (records_ <= 1 ? std::string("data descriptive record: ")
                       : "data record " + std::to_string(records_ - 1) + ": ") +
            what);
}

std::string_view Module::read_from_memory(bool is_ddr, Leader &leader) {
  if (memory_.empty())
    return std::string_view();
  if (memory_.size() < leader_size)
    fail("the file ends inside the leader");
  try {
    leader = parse_leader(memory_, is_ddr);
  } catch (const Fault &e) {
    fail(e.what());
  }
  if (memory_.size() < leader.record_length)
    fail("the file ends after " + std::to_string(memory_.size()) +
         " of the record's " + std::to_string(leader.record_length) + " bytes");
  const std::string_view bytes = memory_.substr(0, leader.record_length);
  // parse_leader accepts only lengths above leader_size, so each record read shortens memory_ and
  // an empty result can only mean the end.
  memory_.remove_prefix(leader.record_length);
  return bytes;
}

std::string_view Module::read_record(bool is_ddr, Leader &leader) {
  // Counted before reading, so that fail names the record being read.
  ++records_;
  if (!in_)
    return read_from_memory(is_ddr, leader);
  record_.resize(leader_size);
  in_->read(&record_[0], static_cast<std::streamsize>(leader_size));
  const auto got = static_cast<std::size_t>(in_->gcount());
  // Only an end exactly between two records is a normal one; a partial leader is a fault.
  if (got == 0 && in_->eof())
    return std::string_view();
  if (got < leader_size)
    fail(in_->bad() ? "cannot be read" : "the file ends inside the leader");
  try {
    leader = parse_leader(record_, is_ddr);
  } catch (const Fault &e) {
    fail(e.what());
  }
  // The leader's five digits bound what this allocates.
  record_.resize(leader.record_length);
  const std::size_t rest = leader.record_length - leader_size;
  in_->read(&record_[leader_size], static_cast<std::streamsize>(rest));
  const auto more = static_cast<std::size_t>(in_->gcount());
  if (more < rest)
    fail(in_->bad()
             ? "cannot be read"
             : "the file ends after " + std::to_string(leader_size + more) +
                   " of the record's " + std::to_string(leader.record_length) +
                   " bytes");
  return record_;
}

bool Module::next(Record &record) {
  Leader leader;
  const std::string_view bytes = read_record(false, leader);
  if (bytes.empty())
    return false;
  record.id = leader.id;
  record.fields.clear();
  try {
    split_fields(bytes, leader, fields_);
    record.fields.reserve(fields_.size());
    for (const RawField &raw : fields_) {
      const FieldDefn *d = find(raw.tag);
      if (!d)
        throw Fault(Fault::Format,
                    "field " + std::string(raw.tag) +
                        " has no description in the data descriptive "
                        "record");
      // decode_field copies the values out, so `record` survives the buffer's next fill, but its
      // fields still point at defns_.
      record.fields.push_back(decode_field(*d, raw.bytes));
    }
  } catch (const Fault &e) {
    fail(e.what());
  }
  return true;
}

} // namespace iso8211
