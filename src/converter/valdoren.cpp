// The converter's life: starting values, the banner, the one list of stages
// and the closing lines.
#include "valdoren.h"

#include "console/console.h"
#include "converter/job.h"
#include "io/cleanup.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/module_source.h"
#include "io/output_buffer.h"
#include "sdts/cel0.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {
// Drives a conversion from its constructors: the dialogue and a batch job both go through
// run_stages, which takes the raster's counts from the LDEF module, sets up three rasters, reads
// the CEL0 rows, maps them to gray and writes the image. The reading stages share input_, the
// stream in use, and reading_, the module's name for messages. The order is fixed, because the
// counts size the rasters and the extremes found in the cells can set the gray map.
constexpr std::size_t stream_buffer_bytes = 65536;
} // namespace

// The other constructors delegate here, so the object counts as constructed before a stage runs,
// and an exception from a stage still runs the destructor. The exception count taken now lets the
// destructor tell a failure of this run from an unwinding already under way: starting at 0, a
// failing stage makes it 1.
valdoren::valdoren(Console &console, Quiet)
    : console_(console), unwinding_at_start_(std::uncaught_exceptions()),
      stream_buffers_(new char[stream_buffer_bytes]),
      module_file_(new ModuleFile(stream_buffer_bytes)),
      image_buffer_(new DescriptorBuffer(stream_buffer_bytes)) {
  // Given before any stage opens infile1, because a file buffer may ignore storage offered once it
  // is open.
  infile1.rdbuf()->pubsetbuf(stream_buffers_.get(), stream_buffer_bytes);
  highByte = 0;
  lowByte = 0;
  max_elevation = 0;
  min_elevation = 9000;
}

valdoren::valdoren() : valdoren(terminal_console()) {}

valdoren::valdoren(Console &console, Start start) : valdoren(console, Quiet{}) {
  if (start == Start::Nothing)
    return;
  // Set only on this path, so that the destructor waits for a key after a dialogue but not after a
  // batch job or Start::Nothing.
  dialogue_ = true;
  Write_Banner();
  ContainerFunction();
}

// The image is written by the time this constructor returns, so a caller must catch failures
// around the declaration itself.
valdoren::valdoren(Console &console, const BatchJob &job)
    : valdoren(console, Quiet{}) {
  RunBatch(job);
}

valdoren::~valdoren() {
  release_all();
  // A stopped run ends with its message alone.
  if (!dialogue_ || std::uncaught_exceptions() > unwinding_at_start_)
    return;
  console_.write("\nPress any key to continue\n");
  console_.wait_key();
  console_.write("\nDone\n");
  console_.flush();
}

void valdoren::release_all() {
  // The files first: their buffers are stream_buffers_.
  infile1.close();
  module_file_->close();
  detach_output(outfile1, *image_buffer_);
  outfile1.close();
  release_rasters();
}

// May run twice: after a failed allocation, and again from the destructor. Clearing the pointers
// makes the second call do nothing.
void valdoren::release_rasters() {
  if (raw_array)
    de_allocate(raw_array, nrows);
  if (processed_array)
    de_allocate2(processed_array, nrows);
  if (mirror_array)
    de_allocate2(mirror_array, nrows);
  raw_array = nullptr;
  processed_array = nullptr;
  mirror_array = nullptr;
}

void valdoren::Write_Banner() {
  static const char banner[] =
      "\t*************************************************\n"
      "\t*                                               *\n"
      "\t*           Welcome to VALDOREN.                *\n"
      "\t*                                               *\n"
      "\t*                                               *\n"
      "\t*   The program accepts as input 7.5' SDTS DEM  *\n"
      "\t*   files (1:24000 scale) and converts them to  *\n"
      "        *   8-bit TGA files suitable for input to       *\n"
      "        *   many GIS programs.  Input files should      *\n"
      "\t*   be of the form: 'xxxxldef.ddf' and          *\n"
      "        *   'xxxxcel0.ddf'.  These files are            *\n"
      "\t*   two of 18 .ddf files that result after      *\n"
      "        *   downloading and unzipping the               *\n"
      "        *   DTS DEM profile. Follow the prompts         *\n"
      "\t*   to create the TGA file.                     *\n"
      "\t*                                               *\n"
      "\t*   This program was revised 7/15/01 to accept  *\n"
      "\t*   the new SDTS file format.  The program will *\n"
      "\t*   currently handle only the smaller           *\n"
      "\t*   (30m posting) SDTS DEM file. This file      *\n"
      "\t*   should be ~350KB in size.                   *\n"
      "\t*                                               *\n"
      "\t*************************************************\n"
      "\n"
      "  Press any key to continue\n";
  console_.write(banner);
  console_.wait_key();
}

void valdoren::ContainerFunction() { run_stages(nullptr); }

void valdoren::RunBatch(const BatchJob &job) { run_stages(&job); }

void valdoren::run_stages(const BatchJob *job) {
  // Only the buffer's address is taken here; the prompt fills in the name later.
  const char *ldef_shown = ldef_fileBuffer;
  if (job) {
    ldef_shown = job->ldef.shown().c_str();
    take_input(job->ldef);
  } else {
    // The prompt leaves the module open on infile1.
    Open_ldef_ForInput(infile1, ldef_fileBuffer);
    input_ = &infile1;
  }
  reading_ = ldef_shown;
  get_rows_cols2();
  // Called outside the try block, so a bad_alloc from the callback is not reported as the
  // raster's.
  if (job && job->before_raster)
    job->before_raster(nrows, ncols);

  // From here on every allocation is for the raster of these counts or made
  // while it is handled, so a failure is told as the raster's.
  try {
    // setup_array catches its own shortage; the handler below serves later ones, such as
    // process_array's table of 65536 levels.
    stages_on_raster(job);
  } catch (const std::bad_alloc &) {
    release_rasters();
    fatal_no_memory(reading_, "not enough memory for a raster of " +
                                  std::to_string(nrows) + " rows and " +
                                  std::to_string(ncols) + " columns");
  }
}

void valdoren::stages_on_raster(const BatchJob *job) {
  // Done before the CEL0 module is opened or asked for, so a raster too large for memory stops the
  // run early.
  setup_array(nrows, ncols);

  const char *cel0_shown = infileBuffer;
  if (job) {
    cel0_shown = job->cel0.shown().c_str();
    reading_ = cel0_shown;
    take_input(job->cel0);
    pass_cel0_ddr(cel0_shown);
  } else {
    strip_cel0_ddr();
  }
  read_cel0_rows(cel0_shown);

  if (job && job->fixed_range) {
    // process_array chooses its level table by this flag, so it must be set before that call. The
    // extremes found in the cells stay unchanged.
    fixed_range_ = true;
    range_min_ = job->range_min;
    range_max_ = job->range_max;
    console_.write("gray range is:  " + std::to_string(range_min_) + " to " +
                   std::to_string(range_max_) + "\n");
    // The higher bound goes first: a range of 100 to 600 gives an elevrange of 500.
    get_slope(range_max_, range_min_);
  } else {
    get_slope(max_elevation, min_elevation);
  }
  process_array(colormap_slope, colormap_intercept);

  if (!job) {
    OpenForOutput(outfile1, outfileBuffer);
    write_image(outfileBuffer);
    return;
  }
  if (!attach_output(outfile1, *image_buffer_, job->output))
    fatal(job->shown, "cannot write", errno);
  write_image(job->shown.c_str());
}

void valdoren::take_input(const ModuleSource &module) {
  ModuleSource::Refusal why;
  input_ = module.open(*module_file_, why);
  if (!input_) {
    // input_ goes back to infile1 before the stop, so it is never left null for close_input or a
    // reader.
    input_ = &infile1;
    fatal(module.shown(), "cannot open: " + why.reason);
  }
}

// Ends the LDEF reading so that infile1 can be opened again for CEL0: a standard file stream
// refuses to open while it is still open. Whichever stream was in use, input_ ends on infile1.
void valdoren::close_input() {
  if (input_ == &infile1)
    infile1.close();
  module_file_->close();
  input_ = &infile1;
}

void valdoren::strip_cel0_ddr() {
  // The prompt leaves the module open on infile1: read on from there.
  OpenForInput(infile1, infileBuffer);
  reading_ = infileBuffer;
  input_ = &infile1;
  pass_cel0_ddr(infileBuffer);
}

void valdoren::skip_cel0_ddr(const char *path, const char *shown) {
  if (!shown)
    shown = path;
  reading_ = shown;
  // On infile1, as the dialogue reads it.
  close_input();
  if (!open_module(infile1, path))
    cannot_open(shown, path);
  input_ = &infile1;
  pass_cel0_ddr(shown);
}

void valdoren::pass_cel0_ddr(const char *shown) {
  // The length is read where the DDR starts, and the rest of the DDR passed
  // over from there: a module read from an archive as it goes cannot be
  // read again.
  ddr_bytes = read_ddr_length(*input_, shown);
  pass_ddr(*input_, ddr_bytes, shown);
}

void valdoren::write_image(const char *shown) {
  WriteHeaderData(outfile1, nrows, ncols);
  console_.write("nrows is:  " + std::to_string(nrows) + "\n");
  console_.write("ncols is:  " + std::to_string(ncols) + "\n");
  Write_to_File(outfile1, nrows, ncols, processed_array);
  finish_output(outfile1, *image_buffer_, shown);
  // Reached only once finish_output has returned; after an earlier failure the unkept guard
  // removes the partial file. The guard is null for a batch job, and in the dialogue when the
  // output is not a regular file.
  if (unfinished_image_)
    unfinished_image_->keep();
}
