// A transfer packed in a tar or zip archive: its modules found as in a
// folder, at the archive's top or in one folder of it, and handed over as
// streams that read them in place.
#ifndef VALDOREN_APP_PACKED_H
#define VALDOREN_APP_PACKED_H

#include "app/transfer.h"
#include "archive/archive.h"
#include "converter/job.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

class PackedTransfer {
public:
  // Null when the file at `path` is no archive; "-" is standard input, and
  // a stream must hold one (see ArchiveReader::open). Stops, naming it, on a
  // damaged archive, on no transfer or more than one inside, and on a
  // transfer without its LDEF or CEL0 module. The modules of the `kept`
  // kinds are kept in memory as the archive is listed (within the reader's
  // budget), or else read through then to find any damage; any module is
  // read from a reading of its own when it does not fit (see
  // ArchiveReader). Past the limits the run stops too.
  static std::unique_ptr<PackedTransfer>
  open(const std::string &path,
       const std::vector<std::string> &kept = {"LDEF", "CEL0"},
       const ArchiveReader::Limits &limits = program_limits());

  // The reader's limits with no member larger than a module can be.
  static ArchiveReader::Limits program_limits();

  // Whether the transfer has the module of `kind` ("LDEF", "CEL0", "IREF",
  // in any case); more than one of a kind stops the run.
  bool has(const std::string &kind) const;
  // A stream that reads as that module (see ArchiveReader::open_member),
  // and its name in messages: ARCHIVE(MEMBER).
  std::shared_ptr<std::istream> module(const std::string &kind) const;
  std::string shown(const std::string &kind) const;

  // The converter's job for the LDEF and CEL0 modules.
  BatchJob job();
  // The reference modules, for the sidecars; `missing` says why when one is
  // not inside.
  ReferenceModules reference_modules();

private:
  PackedTransfer() = default;
  // The member of `kind`, or -1.
  long find(const std::string &kind) const;

  std::string archive_;
  std::unique_ptr<ArchiveReader> reader_;
  // Each member's kind ("ldef", in lower case) when it is a module of the
  // transfer, else "".
  std::vector<std::string> kinds_;
};

#endif
