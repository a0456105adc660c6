// A transfer as the user names it: its folder, any of its modules, its
// archive (tar or zip), or its LDEF and CEL0 modules by path. Its folder or
// archive is listed once, and its modules indexed by kind.
#ifndef VALDOREN_APP_TRANSFER_H
#define VALDOREN_APP_TRANSFER_H

#include "archive/archive.h"
#include "converter/job.h"
#include "io/module_source.h"

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A module's file name: four characters of prefix, four of kind, then
// ".DDF", in any letter case ("8821LDEF.DDF").
struct ModuleName {
  std::string prefix; // as written
  std::string kind;   // in lower case: "ldef"
};
// Whether `name` (no folder in it) is a module's name, and if so its parts.
bool module_name(const std::string &name, ModuleName &parts);

// The reference modules (IREF, RSDF, XREF) beside the LDEF module, and the
// LDEF module itself, which says which point of a cell they give. When one
// is not found the others are not given either and `missing` says why.
struct ReferenceModules {
  ModuleSource ldef, iref, rsdf, xref;
  std::string missing;
};

// The kinds of module found beside the LDEF module for what the image is
// given besides (its sidecars): each kind's name, and where its module goes.
struct ReferenceKind {
  const char *kind; // "IREF"
  ModuleSource ReferenceModules::*module;
};
extern const ReferenceKind reference_kinds[3];

class Transfer {
public:
  // The transfer `given` names: an archive when it is a file that holds one
  // ("-", standard input, must), else the folder or the folder of the
  // module named, whose modules of one prefix are the transfer. Stops,
  // naming it, when it cannot be read, when it holds no transfer or more
  // than one, and when the LDEF or CEL0 module is not there (or is there
  // twice). An archive's members of the kinds the run reads are kept in
  // memory as it is listed (see ArchiveReader).
  static std::unique_ptr<Transfer> find(const std::string &given);
  // The transfer of the LDEF and CEL0 modules named by path, whose other
  // modules are those beside the LDEF module with its prefix. Nothing is
  // read until asked for.
  static std::unique_ptr<Transfer> of_modules(const std::string &ldef,
                                              const std::string &cel0);
  // Null when the file at `path` is no archive; otherwise as find().
  static std::unique_ptr<Transfer>
  open_archive(const std::string &path, const ArchiveReader::Limits &limits);
  // The archive reader's limits with no member larger than a module can be.
  static ArchiveReader::Limits program_limits();

  Transfer(const Transfer &) = delete;
  Transfer &operator=(const Transfer &) = delete;

  bool packed() const { return reader_ != nullptr; }

  // The converter's job for the LDEF and CEL0 modules.
  BatchJob job() const;

  // The reference modules, for the sidecars; `missing` says why when one is
  // not there. A folder the system does not let us list stops the run.
  ReferenceModules reference_modules() const;

  // The files an image must never be written over: the modules read, the
  // archive that holds them, the path given as the transfer and every other
  // module of the transfer.
  struct Input {
    std::string path;
    std::string what;
  };
  std::vector<Input> inputs() const;

  // A module of the transfer by kind ("ddsh", "ddom", "iden", "ldef",
  // "cel0"); one shown by no name when the transfer has none. More than one
  // stops the run.
  ModuleSource find_module(const std::string &kind) const;

private:
  Transfer() = default;
  // The folder's names, listed on first use; the error number when the
  // system refused.
  int list() const;
  // Indexes the folder's modules of `prefix` by kind.
  void index(const std::string &prefix) const;
  // The one module of `kind` in the folder, or a stop naming `given_` and
  // the name wanted with `prefix`.
  std::string only_module(const std::string &kind,
                          const std::string &prefix) const;
  // The archive's member of `kind`, or -1; more than one stops the run.
  long member(const std::string &kind) const;
  // The archive's member of `kind`, opened as it is named in messages.
  ModuleSource module(const std::string &kind) const;

  std::string given_; // what the user named; "" for two modules by path
  std::string ldef_;  // the modules read, by path (from a folder)
  std::string cel0_;
  std::string prefix_; // the LDEF module's, as written; "" without one
  // A folder's transfer: its names, and those of the transfer's modules by
  // kind, all in order.
  std::string folder_;
  mutable bool listed_ = false;
  mutable int list_error_ = 0;
  mutable std::vector<std::string> names_;
  mutable std::map<std::string, std::vector<std::string>> modules_;
  // An archive's: the reader, and the transfer's members by kind.
  std::unique_ptr<ArchiveReader> reader_;
  std::map<std::string, std::vector<std::size_t>> members_;
};

#endif
