/*
 * Runs stages of the converter on arbitrary bytes and turns any broken promise into a
 * std::logic_error. Each entry point writes its input to files in one scratch folder, runs
 * converter code on them and catches Stop, which counts as a proper refusal as long as it carries
 * a message. What gets through is then checked: counts, cells, record structure or the finished
 * image. File names are reused from one input to the next, so an entry that makes an image removes
 * the old one first, and two entries cannot run at once in a process.
 */
#include "entries.h"

#include "app/transfer.h"
#include "console/console.h"
#include "converter/job.h"
#include "fed_console.h"
#include "georef/reference.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/safe_output.h"
#include "iso8211/module.h"
#include "scratch.h"
#include "valdoren.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzz_entry {

namespace {

// The logic_error is not caught by the handlers for Stop here, so a failed check inside a try
// block still reaches the caller.
void require(bool holds, const std::string &what) {
  if (!holds)
    throw std::logic_error(what);
}

// One scratch folder per process: the converter reads its modules from files.
const ScratchDir &scratch() {
  static const ScratchDir s;
  return s;
}

// Replaces what an earlier input left under the same name. The stream is closed before it is
// tested, because buffered bytes may only reach the disk, and fail, at that point.
std::string put_file(const char *name, const std::uint8_t *data,
                     std::size_t size) {
  const std::string path = scratch().file(name);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(data),
          static_cast<std::streamsize>(size));
  f.close();
  if (f.fail())
    throw std::runtime_error("cannot write " + path);
  return path;
}

bool exists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A converter that runs no stage by itself, open on an LDEF module.
struct LdefRun {
  // Members are built in declaration order, so console has to stay above v, whose constructor
  // takes it.
  explicit LdefRun(const std::string &path)
      : v(console, valdoren::Start::Nothing) {
    require(open_module(v.infile1, path.c_str()),
            "a scratch module does not open");
  }
  FedConsole console;
  valdoren v;
};

// A finished run leaves one whole image of the raster's size.
void check_image(const std::string &out_path, long rows, long columns) {
  std::ifstream f(out_path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(f)),
                          std::istreambuf_iterator<char>());
  // The size is checked first because the byte reads below are unchecked: with counts of zero or
  // more, a passing image has at least 786 bytes. A raster of 2 rows by 3 columns needs 792.
  require(image.size() == static_cast<std::size_t>(786 + rows * columns),
          "the image is not 786 + rows x columns bytes");
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(image[i]);
  };
  require(byte(1) == 1 && byte(2) == 1 && byte(7) == 24 && byte(16) == 8,
          "the image is not an 8-bit colour-mapped TGA");
  // Width and height are stored low byte first: 343 columns are 0x57 in byte 12 and 0x01 in byte
  // 13.
  require((byte(12) | byte(13) << 8) == columns &&
              (byte(14) | byte(15) << 8) == rows,
          "the image size is not the raster's");
}

// Each reference module read and judged as the sidecars take them: the
// readers place or refuse, whatever the bytes.
void read_references(const ReferenceModules &m) {
  // Stop is caught for each module separately, so a refused one does not keep the next from being
  // read. A module that does not open is passed over, and any other exception goes on to the
  // caller.
  const auto each = [](const ModuleSource &module, auto judge) {
    ModuleFile file;
    ModuleSource::Refusal why;
    std::istream *in = module.open(file, why);
    if (!in)
      return;
    try {
      judge(*in, module.shown());
    } catch (const Stop &) {
    }
  };
  each(m.iref, [](std::istream &in, const std::string &name) {
    georef::internal_reference(sdts::read_iref(in, name), name);
  });
  each(m.rsdf, [](std::istream &in, const std::string &name) {
    sdts::read_rsdf(in, name);
  });
  each(m.xref, [](std::istream &in, const std::string &name) {
    georef::external_reference(sdts::read_xref(in, name), name);
  });
  each(m.ldef, [](std::istream &in, const std::string &name) {
    georef::cell_point(sdts::read_ldef(in, name), name);
  });
}

} // namespace

Outcome ldef(const std::uint8_t *data, std::size_t size) {
  LdefRun run(put_file("ldef.ddf", data, size));
  try {
    run.v.get_rows_cols2();
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    return Outcome::Refused;
  }
  // Counts the rest of the converter can size rasters and an image with.
  require(run.v.nrows >= 0 && run.v.ncols >= 0, "a negative count passed");
  require(!run.v.infile1.is_open(), "the LDEF module was left open");
  require(run.console.output() ==
              "\nnrows is:  " + std::to_string(run.v.nrows) +
                  "\nncols is:  " + std::to_string(run.v.ncols) + "\n",
          "the counts shown are not the counts read");
  return Outcome::Done;
}

Outcome cel0(const std::uint8_t *data, std::size_t size) {
  // The header starts as zeros, so an input shorter than three bytes still gives counts: missing
  // bytes read as 0 and the module is empty.
  std::uint8_t head[cel0_header] = {};
  for (std::size_t i = 0; i < cel0_header && i < size; ++i)
    head[i] = data[i];
  const std::size_t skip = size < cel0_header ? size : cel0_header;
  // Taking the remainder by the maximum plus one lets the maximum itself occur. A first byte of
  // 200 gives 200 % 65 = 5 rows; bytes 3 and 32 give 800 % 601 = 199 columns.
  const auto rows = static_cast<std::int16_t>(head[0] % (cel0_max_rows + 1));
  const auto columns = static_cast<std::int16_t>(((head[1] << 8) | head[2]) %
                                                 (cel0_max_columns + 1));
  const std::string path = put_file("cel0.ddf", data + skip, size - skip);

  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  // No LDEF module is read here, so the counts are set by hand and the array set up from them
  // before any row is read.
  v.nrows = rows;
  v.ncols = columns;
  v.setup_array(rows, columns);
  try {
    v.skip_cel0_ddr(path.c_str());
    v.read_cel0_rows(path.c_str());
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    return Outcome::Refused;
  }
  require(!v.infile1.is_open(), "the CEL0 module was left open");
  require(v.max_elevation >= 0 && v.min_elevation <= 9000,
          "the extremes moved past their starting values");
  // Every valid cell stored lies between the extremes.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const std::int16_t e = v.raw_array[i][j];
      // Cells of -1000 or less are not held to the extremes.
      if (e > -1000)
        require(v.min_elevation <= e && e <= v.max_elevation,
                "a valid cell lies outside the extremes");
    }
  return Outcome::Done;
}

Outcome convert(const std::uint8_t *data, std::size_t size) {
  std::size_t ldef_size = 0;
  std::size_t at = size < convert_header ? size : convert_header;
  if (size >= convert_header)
    ldef_size = static_cast<std::size_t>((data[0] << 8) | data[1]);
  // The stated length is cut to what is left. Ten bytes starting 0x01 0x00 ask for 256, get 8, and
  // leave the CEL0 module empty.
  if (ldef_size > size - at)
    ldef_size = size - at;
  const std::string ldef_path = put_file("ldef.ddf", data + at, ldef_size);
  at += ldef_size;
  const std::string cel0_path = put_file("cel0.ddf", data + at, size - at);
  const std::string out_path = scratch().file("out.tga");
  // An image left by an earlier input would make a stopped run look as if it had written one.
  std::remove(out_path.c_str());

  // The counts, read the same way first, to keep each input cheap.
  long rows = -1, columns = -1;
  {
    LdefRun probe(ldef_path);
    try {
      probe.v.get_rows_cols2();
      rows = probe.v.nrows;
      columns = probe.v.ncols;
    } catch (const Stop &) {
    }
  }
  // If the probe was refused both counts are still -1, their product is 1, and the conversion runs
  // anyway; it must then refuse too, as the check on rows after it demands. A raster of 512 x 512
  // is exactly at the limit and is converted.
  if (rows * columns > convert_max_cells)
    return Outcome::Skipped;

  QuietConsole console(false);
  try {
    SafeOutput output(out_path);
    // The constructor does the whole conversion, so commit is reached only when it did not throw.
    // On a Stop, output is destroyed before the handler runs, and the handler can then check that
    // no image remains.
    valdoren v(console, BatchJob{ModuleSource::file(ldef_path),
                                 ModuleSource::file(cel0_path),
                                 output.descriptor(), out_path});
    output.commit();
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    require(!exists(out_path), "a stopped run left an image behind");
    return Outcome::Refused;
  }
  require(rows >= 0, "a conversion ran on counts that could not be read");
  check_image(out_path, rows, columns);
  return Outcome::Done;
}

Outcome archive(const std::uint8_t *data, std::size_t size) {
  const std::string path = put_file("archive", data, size);
  const std::string out_path = scratch().file("out.tga");
  std::remove(out_path.c_str());
  ArchiveReader::Limits limits = Transfer::program_limits();
  limits.content = archive_max_content;
  // Declared outside the try block because the reference modules are asked of it after the
  // conversion.
  std::unique_ptr<Transfer> packed;
  BatchJob job;
  try {
    packed = Transfer::open_archive(path, limits);
    if (!packed)
      return Outcome::Refused; // no archive: the program says so
    job = packed->job();
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    return Outcome::Refused;
  }
  // The counts as the converter reads them: a raster too large for a fuzz
  // run is not made.
  struct TooLarge {};
  long rows = -1, columns = -1;
  // The hook records the counts for the later checks and ends an oversized run by throwing.
  // TooLarge is a type apart from Stop, so that such a run is reported as Skipped and not as
  // Refused.
  job.before_raster = [&rows, &columns](std::int16_t r, std::int16_t c) {
    rows = r;
    columns = c;
    if (rows * columns > convert_max_cells)
      throw TooLarge{};
  };

  QuietConsole console(false);
  try {
    SafeOutput output(out_path);
    job.output = output.descriptor();
    job.shown = out_path;
    { valdoren v(console, job); }
    output.commit();
  } catch (const TooLarge &) {
    return Outcome::Skipped;
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    require(!exists(out_path), "a stopped run left an image behind");
    return Outcome::Refused;
  }
  require(rows >= 0, "a conversion ran on counts that could not be read");
  check_image(out_path, rows, columns);

  // Whatever the reference modules hold, their readers place or refuse.
  try {
    const ReferenceModules modules = packed->reference_modules();
    // The readers run only when no reference module is missing. A refusal here leaves the outcome
    // at Done, since the image has already passed.
    if (modules.missing.empty()) {
      read_references(modules);
    }
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
  }
  return Outcome::Done;
}

Outcome iso8211(const std::uint8_t *data, std::size_t size) {
  const std::string path = put_file("module.ddf", data, size);
  Outcome outcome = Outcome::Done;
  try {
    std::ifstream in(path, std::ios::binary);
    iso8211::Module module(in, path);
    iso8211::Record record;
    while (module.next(record)) {
      for (const iso8211::Field &f : record.fields) {
        // Every field and subfield stands for a description of the DDR.
        require(f.defn == module.find(f.defn->tag),
                "a field without its module's description");
        const std::size_t group = f.defn->subfields.size();
        // With three subfields described, six are accepted only in a repeating field, and so are
        // none at all. A description without subfields allows none, which also keeps the remainder
        // in the loop below from dividing by zero.
        require(group == 0
                    ? f.subfields.empty()
                    : f.subfields.size() % group == 0 &&
                          (f.defn->repeating || f.subfields.size() == group),
                "subfields that are not whole groups of the description");
        for (std::size_t i = 0; i < f.subfields.size(); ++i) {
          const iso8211::Subfield &s = f.subfields[i];
          // Compares addresses, not contents: with groups of three, subfield 4 must point at
          // description 1.
          require(s.defn == &f.defn->subfields[i % group],
                  "a subfield out of its description's order");
          require(s.defn->width == 0 || s.defn->type == 'B' ||
                      s.text.size() == s.defn->width,
                  "a fixed subfield of another width");
        }
      }
    }
  } catch (const Stop &stop) {
    require(*stop.what() != 0, "a stop without a message");
    // The outcome is kept and not returned at once, so the reference readers get the bytes even
    // after a refusal.
    outcome = Outcome::Refused;
  }
  // Whatever the bytes, the reference readers place or refuse.
  ReferenceModules modules;
  modules.ldef = modules.iref = modules.rsdf = modules.xref =
      ModuleSource::file(path);
  read_references(modules);
  return outcome;
}

} // namespace fuzz_entry
