// The converter's life: starting values, the banner, the stages in their
// fixed order, and the closing lines.
#include "valdoren.h"

#include "console/console.h"
#include "driver/files.h"

#include <cstdio>
#include <string>

// Never returns: callers go straight on after it without a check of their own. An empty file name
// leaves the message without its "file: " prefix.
void fatal(const std::string &file, const std::string &what, int status) {
  throw Stop(file.empty() ? what : file + ": " + what, status);
}

// Prints the one line on standard error and gives the exit status: the one a Stop carries, or 1
// for any other exception, such as std::bad_alloc.
int report_failure(const std::exception &failure) {
  std::fprintf(stderr, "valdoren: %s\n", failure.what());
  const Stop *stop = dynamic_cast<const Stop *>(&failure);
  return stop ? stop->status() : 1;
}

valdoren::valdoren() : valdoren(terminal_console()) {}

namespace {
constexpr std::size_t stream_buffer_bytes = 65536;
} // namespace

// The other two constructors delegate here. With Start::Nothing it only sets up the buffers and
// starting values; otherwise the whole dialogue runs inside the constructor.
valdoren::valdoren(Console &console, Start start)
    : console_(console), stream_buffers_(new char[2 * stream_buffer_bytes]) {
  // Set before any file is opened, since libstdc++ ignores a buffer given to a file that is
  // already open. Input gets the first half of the block, output the second.
  infile1.rdbuf()->pubsetbuf(stream_buffers_.get(), stream_buffer_bytes);
  outfile1.rdbuf()->pubsetbuf(stream_buffers_.get() + stream_buffer_bytes,
                              stream_buffer_bytes);
  highByte = 0;
  lowByte = 0;
  max_elevation = 0;
  min_elevation = 9000;
  if (start == Start::Nothing)
    return;
  dialogue_ = true;
  // A stop thrown from here skips the destructor: close the files and give
  // the rasters back first.
  try {
    Write_Banner();
    ContainerFunction();
  } catch (...) {
    release_all();
    throw;
  }
}

// Once the delegated constructor has returned, the object counts as built, so a stop from RunBatch
// also runs the destructor. release_all then runs twice, which it must bear.
valdoren::valdoren(Console &console, const BatchJob &job)
    : valdoren(console, Start::Nothing) {
  try {
    RunBatch(job);
  } catch (...) {
    release_all();
    throw;
  }
}

// Only the dialogue waits for a key; a batch run ends after the release.
valdoren::~valdoren() {
  release_all();
  if (!dialogue_)
    return;
  console_.write("\nPress any key to continue\n");
  console_.wait_key();
  console_.write("\nDone\n");
  console_.flush();
}

// May run more than once on an object: closing a file that is not open merely sets its failbit,
// and release_rasters leaves null pointers behind.
void valdoren::release_all() {
  // The files first: their buffers are stream_buffers_.
  infile1.close();
  outfile1.close();
  release_rasters();
}

// The de-allocators are given nrows, so it must not change between setup_array and this call.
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

// The order matters: the LDEF gives the rows and columns that setup_array needs, and the slope
// needs the extremes, which are final only after the last row.
void valdoren::ContainerFunction() {
  Open_ldef_ForInput(infile1, ldef_fileBuffer);
  if (!open_module(infile1, ldef_fileBuffer))
    fatal(ldef_fileBuffer, "cannot open the LDEF module");
  reading_ = ldef_fileBuffer;
  get_rows_cols2();
  setup_array(nrows, ncols);
  strip_cel0_ddr();
  read_cel0_rows(infileBuffer);
  get_slope(max_elevation, min_elevation);
  process_array(colormap_slope, colormap_intercept);
  OpenForOutput(outfile1, outfileBuffer);
  write_image(outfileBuffer, outfileBuffer);
}

// The same stages as ContainerFunction, with paths from the job instead of prompts. Failures of
// the output name job.shown, because job.output may be a temporary file the user never named.
void valdoren::RunBatch(const BatchJob &job) {
  if (!open_module(infile1, job.ldef.c_str()))
    fatal(job.ldef, "cannot open: " + open_failure(job.ldef.c_str()));
  reading_ = job.ldef.c_str();
  get_rows_cols2();
  setup_array(nrows, ncols);
  skip_cel0_ddr(job.cel0.c_str());
  read_cel0_rows(job.cel0.c_str());
  get_slope(max_elevation, min_elevation);
  process_array(colormap_slope, colormap_intercept);
  // Asked before the open, because opening a FIFO for writing waits until some process opens it
  // for reading.
  if (output_would_block(job.output.c_str()))
    fatal(job.shown, "cannot write: a FIFO that nobody reads");
  // Truncating a file, even an empty one, makes ext4 write it out when it
  // is closed (its guard for files rewritten in place), which takes a good
  // part of a conversion's time. A new empty file is appended to instead.
  outfile1.open(job.output,
                std::ios::out | std::ios::binary |
                    (job.fresh_output ? std::ios::app : std::ios::trunc));
  if (!outfile1.is_open())
    fatal(job.shown, "cannot create: " + open_failure(job.output.c_str()));
  write_image(job.output.c_str(), job.shown.c_str());
}

void valdoren::read_cel0_rows(const char *path) {
  reading_ = path;
  row_index = 0;
  while (row_index < nrows) {
    get_data(row_index);
    // The sum is an int and is narrowed back. As row_index is below nrows here, it never passes
    // nrows, so it fits while nrows is at most 32767.
    row_index = static_cast<std::int16_t>(row_index + 1);
  }
  infile1.close();
  console_.write("\nmax_elevation is:  " + std::to_string(max_elevation) +
                 "\nmin_elevation is:  " + std::to_string(min_elevation) +
                 "\n\n");
}

// Expects outfile1 to be open already. The dialogue passes one name as both path and shown; a
// batch run passes the file written and the target's name.
void valdoren::write_image(const char *path, const char *shown) {
  WriteHeaderData(outfile1, nrows, ncols);
  console_.write("nrows is:  " + std::to_string(nrows) + "\n");
  console_.write("ncols is:  " + std::to_string(ncols) + "\n");
  Write_to_File(outfile1, nrows, ncols, processed_array);
  finish_output(outfile1, path, shown);
}
