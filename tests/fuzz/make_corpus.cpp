// make_corpus: writes the fuzz targets' seed inputs, small synthetic modules
// of every record kind built with the sample-transfer writer.
//
//   make_corpus DIR   writes DIR/ldef/*, DIR/cel0/*, DIR/convert/*,
//                     DIR/archive/*
//
// A name starting "ok-" is an input the stage runs to its end; "bad-" one
// it refuses with a message. The regression test holds the entries to that.
#include "reference_modules.h"
#include "sdts_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using sdts_writer::Layout;
using Grid = std::vector<std::vector<std::int16_t>>;

// Builds small transfer modules in memory, gives them the framing their fuzz target takes, and
// writes one file per seed. main fills out_dir before the first put, and put makes each target's
// folder as it is needed. put and packed report an error, add to failures and carry on, so one bad
// seed doesn't stop the rest and the exit status still tells of it. The grids and modules made
// early in main are reused further down, so changing one changes seeds for several targets.
std::string out_dir;
int failures = 0;

void put(const std::string &target, const std::string &name,
         const std::string &bytes) {
  // Makes one level only, so the parent must exist. The result of mkdir goes unchecked because a
  // folder left from an earlier run is fine, and one that can't be made shows up as a failed
  // write.
  const std::string dir = out_dir + "/" + target;
  ::mkdir(dir.c_str(), 0755);
  if (!sdts_writer::write_file(dir + "/" + name, bytes)) {
    std::fprintf(stderr, "make_corpus: %s/%s: cannot write\n", dir.c_str(),
                 name.c_str());
    ++failures;
  }
}

// rows x columns cells counting up from `first` in steps of `step`.
Grid ramp(int rows, int columns, int first, int step) {
  Grid g(static_cast<std::size_t>(rows));
  // v runs on from row to row, so ramp(3, 4, 1500, 7) starts its rows at 1500, 1528 and 1556 and
  // ends at 1577. With a step other than 0 a misplaced row or column shows in the values.
  int v = first;
  for (auto &row : g)
    for (int j = 0; j < columns; ++j, v += step)
      row.push_back(static_cast<std::int16_t>(v));
  return g;
}

// Puts the raster's size before the module, since it can differ from the size of the records: one
// byte of rows, then two of columns, high byte first. 600 columns become 0x02 0x58. Rows must fit
// in one byte.
std::string cel0_input(int rows, int columns, const std::string &module) {
  std::string s;
  s += static_cast<char>(rows);
  s += static_cast<char>(columns >> 8);
  s += static_cast<char>(columns & 0xFF);
  return s + module;
}

// The LDEF module's length goes first in two bytes, high byte first, to mark where the CEL0 module
// begins. It must stay below 65536; an empty LDEF gives two zero bytes.
std::string convert_input(const std::string &ldef, const std::string &cel0) {
  std::string s;
  s += static_cast<char>(ldef.size() >> 8);
  s += static_cast<char>(ldef.size() & 0xFF);
  return s + ldef + cel0;
}

enum class Packing { Tar, TarGz, TarBz2, TarXz, Zip, ZipStored };

struct Member {
  std::string name;
  std::string bytes;
  // 0 marks an ordinary member, whose size is that of `bytes`.
  std::uint64_t sparse = 0; // a sparse member of this size, `bytes` first
};

// An archive of the members in memory, through libarchive's writer, with
// no padding after the last record; "" when the writer refuses.
std::string packed(Packing packing, const std::vector<Member> &members) {
  std::unique_ptr<archive, int (*)(archive *)> owned(archive_write_new(),
                                                     archive_write_free);
  archive *a = owned.get();
  const bool zip = packing == Packing::Zip || packing == Packing::ZipStored;
  // ok gathers the status of every step: ARCHIVE_OK is 0 and the error codes are not, so one
  // failure keeps it nonzero through the later ORs. Format, filters and options have to be set
  // before the archive is opened.
  int ok = zip ? archive_write_set_format_zip(a)
               : archive_write_set_format_pax_restricted(a);
  if (packing == Packing::ZipStored)
    ok |= archive_write_set_format_option(a, "zip", "compression", "store");
  if (packing == Packing::TarGz)
    ok |= archive_write_add_filter_gzip(a);
  if (packing == Packing::TarBz2)
    ok |= archive_write_add_filter_bzip2(a);
  if (packing == Packing::TarXz)
    ok |= archive_write_add_filter_xz(a);
  ok |= archive_write_set_bytes_in_last_block(a, 1);
  // Shared by all calls, so the result is copied out before returning. A packed archive must fit
  // in this one mebibyte.
  static char buffer[1 << 20];
  std::size_t used = 0;
  ok |= archive_write_open_memory(a, buffer, sizeof buffer, &used);
  for (const Member &m : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry *)> e(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(
        e.get(), static_cast<la_int64_t>(m.sparse ? m.sparse : m.bytes.size()));
    if (m.sparse) {
      // The first entry is the stretch that holds data; the second, of length 0 at the member's
      // end, leaves the rest a hole. Only `bytes` is then stored, however large the declared size.
      archive_entry_sparse_add_entry(e.get(), 0,
                                     static_cast<la_int64_t>(m.bytes.size()));
      archive_entry_sparse_add_entry(e.get(), static_cast<la_int64_t>(m.sparse),
                                     0);
    }
    ok |= archive_write_header(a, e.get());
    // Returns a byte count on success, so it can't be ORed into ok like the other results.
    if (archive_write_data(a, m.bytes.data(), m.bytes.size()) < 0)
      ok = -1;
  }
  // Closing writes the archive's trailer and flushes the filters, so `used` is final only after
  // it.
  ok |= archive_write_close(a);
  if (ok != ARCHIVE_OK) {
    std::fprintf(stderr, "make_corpus: %s\n", archive_error_string(a));
    ++failures;
    return "";
  }
  return std::string(buffer, used);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  out_dir = argv[1];
  ::mkdir(out_dir.c_str(), 0755);
  using sdts_writer::cel0_module;
  using sdts_writer::ldef_module;

  // The LDEF reader: counts that pass and counts that do not.
  put("ldef", "ok-3x4", ldef_module(3, 4));
  put("ldef", "ok-0x0", ldef_module(0, 0));
  put("ldef", "ok-471x343", ldef_module(471, 343));
  // 16365 columns is accepted and 16366 below is refused, which pins the column limit from both
  // sides; 32767 does the same for rows, with 40000 beyond it.
  put("ldef", "ok-32767x16365", ldef_module(32767, 16365));
  put("ldef", "bad-columns-wider-than-a-record", ldef_module(3, 16366));
  put("ldef", "bad-negative", ldef_module(-3, 4));
  put("ldef", "bad-above-32767", ldef_module(40000, 4));
  put("ldef", "bad-six-characters", ldef_module(123456, 4));
  // The counts stand from byte 267, so "3", its terminator and "4" fill bytes 267 to 269. Keeping
  // 270 bytes leaves the column count without its terminator.
  put("ldef", "bad-ends-in-column-count", ldef_module(3, 4).substr(0, 270));
  put("ldef", "bad-empty", "");

  // The CEL0 reader: each record kind and each way a row can misfit.
  const Grid g34 = ramp(3, 4, 1500, 7);
  const Grid g44 = ramp(4, 4, -20, 13);
  put("cel0", "ok-all-d", cel0_input(3, 4, cel0_module(g34, Layout::AllD)));
  put("cel0", "ok-r-then-bare",
      cel0_input(3, 4, cel0_module(g34, Layout::RThenBare)));
  put("cel0", "ok-d-then-r-then-bare",
      cel0_input(4, 4, cel0_module(g44, Layout::DThenRThenBare)));
  put("cel0", "ok-records-longer-than-raster",
      cel0_input(3, 2, cel0_module(g34, Layout::DThenRThenBare)));
  put("cel0", "ok-records-shorter-than-raster",
      cel0_input(3, 7, cel0_module(g34, Layout::RThenBare)));
  // -1000 is the highest no-data value and -999 the lowest elevation, so this row straddles the
  // boundary; the other one holds the 16-bit maximum.
  put("cel0", "ok-no-data",
      cel0_input(2, 3,
                 cel0_module({{-32766, -1000, -999}, {-32767, 0, 32767}},
                             Layout::RThenBare)));
  put("cel0", "ok-no-rows", cel0_input(0, 4, sdts_writer::cel0_ddr()));
  put("cel0", "bad-ends-in-last-record", cel0_input(3, 4, [&] {
        std::string m = cel0_module(g34, Layout::RThenBare);
        return m.substr(0, m.size() - 3);
      }()));
  // A record may go without a leader only after an 'R' record, and here a bare one follows the DDR
  // directly.
  put("cel0", "bad-no-leader-first",
      cel0_input(
          1, 4,
          sdts_writer::cel0_ddr() +
              sdts_writer::field_area(sdts_writer::row_fields(1, g34[0]))));
  // The first five characters of the DDR are its length in digits, so only that number is
  // replaced.
  put("cel0", "bad-ddr-length-above-32767",
      cel0_input(1, 4, "40000" + sdts_writer::cel0_ddr().substr(5)));

  // The 10 m layout: four-digit field lengths, rows wider than 499 cells;
  // a 'D' record with two-digit positions; cells that are not 16-bit.
  constexpr int ten = sdts_writer::length_digits_10m;
  // 600 cells take 1200 bytes and a terminator, 1201 in all, hence four digits. Three digits end
  // at 999 bytes, which is 499 cells.
  const Grid wide = ramp(3, 600, 1400, 1);
  put("cel0", "ok-10m-r-then-bare",
      cel0_input(3, 600, cel0_module(wide, Layout::RThenBare, ten)));
  put("cel0", "ok-10m-all-d",
      cel0_input(3, 600, cel0_module(wide, Layout::AllD, ten)));
  put("cel0", "ok-10m-d-then-r-then-bare",
      cel0_input(3, 600, cel0_module(wide, Layout::DThenRThenBare, ten)));
  put("cel0", "bad-10m-ends-in-last-record", cel0_input(3, 600, [&] {
        std::string m = cel0_module(wide, Layout::RThenBare, ten);
        return m.substr(0, m.size() - 700);
      }()));
  put("cel0", "ok-d-with-two-digit-positions",
      cel0_input(1, 4,
                 sdts_writer::cel0_ddr() +
                     sdts_writer::record(
                         'D', sdts_writer::row_fields(1, g34[0]), 3, 2)));
  // Swaps only the DDR: the records behind it remain 16-bit, so the declared format is what gets
  // refused.
  put("cel0", "bad-32-bit-cells",
      cel0_input(3, 4,
                 sdts_writer::cel0_ddr("(B(32))") +
                     cel0_module(g34, Layout::AllD)
                         .substr(sdts_writer::cel0_ddr().size())));

  // The whole conversion.
  put("convert", "ok-all-d",
      convert_input(ldef_module(3, 4), cel0_module(g34, Layout::AllD)));
  put("convert", "ok-r-then-bare",
      convert_input(ldef_module(3, 4), cel0_module(g34, Layout::RThenBare)));
  put("convert", "ok-d-then-r-then-bare",
      convert_input(ldef_module(4, 4),
                    cel0_module(g44, Layout::DThenRThenBare)));
  // Highest and lowest are both 1600, so the elevation range that the slope divides by is 0.
  put("convert", "ok-flat",
      convert_input(
          ldef_module(2, 2),
          cel0_module({{1600, 1600}, {1600, -32766}}, Layout::RThenBare)));
  // The range is 32767 + 999 = 33766, which wraps to -31770 in 16 bits.
  put("convert", "ok-span-above-32767",
      convert_input(ldef_module(1, 3),
                    cel0_module({{-999, 32767, 100}}, Layout::AllD)));
  // With no cell above -1000 the extremes keep their starting values, 0 and 9000, and the range is
  // -9000.
  put("convert", "ok-no-valid-cell",
      convert_input(ldef_module(1, 2),
                    cel0_module({{-32766, -1000}}, Layout::AllD)));
  put("convert", "ok-0x0",
      convert_input(ldef_module(0, 0), sdts_writer::cel0_ddr()));
  // The LDEF module promises four rows but g34 has three, so the fourth record is missing.
  put("convert", "bad-cel0-ends-early",
      convert_input(ldef_module(4, 4), cel0_module(g34, Layout::RThenBare)));
  put("convert", "ok-10m-r-then-bare",
      convert_input(ldef_module(3, 600),
                    cel0_module(wide, Layout::RThenBare, ten)));
  put("convert", "bad-real-cells",
      convert_input(ldef_module(3, 4),
                    sdts_writer::cel0_ddr("(R(8))") +
                        cel0_module(g34, Layout::RThenBare)
                            .substr(sdts_writer::cel0_ddr().size())));
  put("convert", "bad-ldef-empty",
      convert_input("", cel0_module(g34, Layout::AllD)));

  // Whole archives: each packing, a folder, the reference modules, and the
  // ways an archive goes wrong.
  const std::string ldef = ldef_module(3, 4);
  const std::string cel0 = cel0_module(g34, Layout::RThenBare);
  // The cells come before the counts needed to read them, as in a sorted listing.
  const std::vector<Member> pair = {{"0042CEL0.DDF", cel0},
                                    {"0042LDEF.DDF", ldef}};
  put("archive", "ok-tar", packed(Packing::Tar, pair));
  put("archive", "ok-tar-gz", packed(Packing::TarGz, pair));
  put("archive", "ok-tar-bz2", packed(Packing::TarBz2, pair));
  put("archive", "ok-tar-xz", packed(Packing::TarXz, pair));
  put("archive", "ok-zip", packed(Packing::Zip, pair));
  {
    using namespace reference_modules;
    Iref i;
    i.xorg = "500000";
    i.yorg = "4000000";
    put("archive", "ok-zip-stored-in-a-folder-with-reference-modules",
        packed(Packing::ZipStored,
               {{"t/0042ldef.ddf", ldef},
                {"t/0042cel0.ddf", cel0},
                {"t/0042IREF.DDF", iref_module(i)},
                {"t/0042RSDF.DDF", rsdf_binary_module(1005, 2995)},
                {"t/0042XREF.DDF", xref_module("UTM", "NAX", "17")},
                {"t/README", "notes"}}));
  }
  put("archive", "bad-two-transfers",
      packed(Packing::Tar, {{"0042CEL0.DDF", cel0},
                            {"0042LDEF.DDF", ldef},
                            {"0043LDEF.DDF", ldef}}));
  put("archive", "bad-no-cel0",
      packed(Packing::TarGz, {{"0042LDEF.DDF", ldef}}));
  // The module is cut before packing, so the archive itself is sound and its checksum matches;
  // only the CEL0 records fall short.
  put("archive", "bad-cel0-ends-early",
      packed(Packing::Zip, {{"0042CEL0.DDF", cel0.substr(0, cel0.size() - 5)},
                            {"0042LDEF.DDF", ldef}}));
  put("archive", "bad-truncated-tar-gz", [&] {
    const std::string whole = packed(Packing::TarGz, pair);
    return whole.substr(0, whole.size() * 2 / 3);
  }());
  put("archive", "bad-bent-cel0-in-stored-zip", [&] {
    std::string whole = packed(Packing::ZipStored, pair);
    // The module can be found byte for byte because this packing stores it uncompressed. The
    // flipped bit lies in a cell and leaves every length as it was, so only the checksum gives it
    // away.
    const std::size_t at = whole.find(cel0);
    if (at != std::string::npos)
      whole[at + cel0.size() - 4] ^= 0x10;
    return whole;
  }());
  // Declares 2^50 bytes while the archive stays small, so a reader can't take the stated size as
  // the amount to allocate.
  put("archive", "bad-sparse-cel0-of-a-petabyte",
      packed(Packing::Tar, {{"0042CEL0.DDF", cel0, std::uint64_t{1} << 50},
                            {"0042LDEF.DDF", ldef}}));
  put("archive", "bad-no-archive", ldef);
  return failures ? 1 : 0;
}
