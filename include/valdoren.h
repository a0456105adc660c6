// The converter: one object whose construction turns a USGS 7.5-minute SDTS
// DEM (its LDEF and CEL0 modules) into an 8-bit gray TGA image.
//
// Widths are fixed on purpose: the readers and the map rely on 16-bit
// integers wrapping the way the format's original tool did.
#ifndef VALDOREN_H
#define VALDOREN_H

#include "io/errors.h"
#include "sdts/primitives.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>

class Console;
class DescriptorBuffer;
class RemovedUnlessKept;
class ModuleFile;
class ModuleSource;
struct BatchJob;

class valdoren {
public:
  typedef std::uint8_t BYTE;

  typedef struct _TgaHeader {
    BYTE IDLengthByte;
    BYTE ColorMapTypeByte;
    BYTE ImageTypeByte;
    BYTE CMapStartByte1;
    BYTE CMapStartByte2;
    BYTE CMapLengthByte1;
    BYTE CMapLengthByte2;
    BYTE CMapDepthByte;
    BYTE XOffsetByte1;
    BYTE XOffsetByte2;
    BYTE YOffsetByte1;
    BYTE YOffsetByte2;
    BYTE WidthByte1;
    BYTE WidthByte2;
    BYTE HeightByte1;
    BYTE HeightByte2;
    BYTE PixelDepthByte;
    BYTE ImageDescriptorByte;
  } TGAHEADER;

  // What a constructor does after setting the starting values.
  enum class Start { Dialogue, Nothing };

  valdoren(); // the dialogue on the terminal
  explicit valdoren(Console &console, Start start = Start::Dialogue);
  valdoren(Console &console, const BatchJob &job); // no prompts, no key waits
  ~valdoren();
  valdoren(const valdoren &) = delete;
  valdoren &operator=(const valdoren &) = delete;

  // What the rasters below take for each cell of the raster, in bytes: the
  // elevations and the two gray images. A catalogue budgets its memory by it.
  static constexpr std::size_t raster_bytes_per_cell =
      sizeof(std::int16_t) + 2 * sizeof(BYTE);

  // File-name prompts: each leaves its stream open on the file named.
  void OpenForOutput(std::ofstream &otherFile, char nameBuffer[40]);
  void OpenForInput(std::ifstream &someFile, char somefileBuffer[40]);
  void Open_ldef_ForInput(std::ifstream &someFile, char somefileBuffer[40]);

  // Byte-stream primitives; they touch no member.
  static BYTE ReadOneByte(std::istream &someFile);
  static std::uint16_t LittleEndian(BYTE first, BYTE second);

  void Write_Banner();

  // Rasters.
  void allocate(std::int16_t **tempArray, std::int16_t rows,
                std::int16_t columns);
  void de_allocate(std::int16_t **tempArray, std::int16_t rows);
  void allocate2(BYTE **tempArray, std::int16_t rows, std::int16_t columns);
  void de_allocate2(BYTE **tempArray, std::int16_t rows);

  static void strip(std::istream &someFile, std::int16_t byte_count);
  std::int16_t get_length(std::istream &someFile, std::int16_t byte_number);

  // The cell module.
  void strip_cel0_ddr();
  void get_data(std::int16_t row);

  void setup_array(std::int16_t number_rows, std::int16_t number_columns);

  // The gray map.
  void get_slope(std::int16_t highest, std::int16_t lowest);
  void process_array(float slope, float intercept);

  // The image.
  void WriteHeaderData(std::ofstream &out, std::int16_t r, std::int16_t c);
  void Write_to_File(std::ofstream &out, std::int16_t r, std::int16_t c,
                     BYTE **some_array);

  // The LDEF module.
  void get_rows_cols2();
  std::int16_t get_target(std::istream &someFile);

  void ContainerFunction();

  // The state of a run, in its fixed order. "int" of the format is 16 bits.
  std::int16_t **raw_array = nullptr;
  BYTE **processed_array = nullptr;
  BYTE **mirror_array = nullptr;
  char infileBuffer[40] = {};
  char ldef_fileBuffer[40] = {};
  char outfileBuffer[40] = {};
  std::int16_t ddr_bytes;
  std::int16_t record_bytes;
  std::int16_t data_pointer = 0;
  std::int16_t data_elements = 0;
  std::int16_t data_offset = 0;
  std::int16_t nrows = 0;
  std::int16_t ncols = 0;
  std::int16_t row_index;
  std::int16_t max_elevation;
  std::int16_t min_elevation;
  std::int16_t elevrange;
  std::int16_t counter;
  std::int16_t row_counter;
  std::int16_t col_counter;
  float colormap_slope;
  float colormap_intercept;
  std::int16_t elevation_value;
  BYTE lowByte;
  BYTE highByte;
  BYTE leader_id;
  BYTE tempchar;
  std::ifstream infile1;
  std::ofstream outfile1;

  // The batch conversion: the dialogue's stages with the names given.
  void RunBatch(const BatchJob &job);

  // Opens infile1 on a CEL0 module and passes over its DDR; messages name
  // `shown` (the path when null).
  void skip_cel0_ddr(const char *path, const char *shown = nullptr);
  // Reads all nrows data records, then closes the module; messages name
  // `shown`.
  void read_cel0_rows(const char *shown);
  // Writes the image on outfile1 and closes it; a failed write stops the
  // run naming the output as `shown`.
  void write_image(const char *shown);
  // Releases whatever rasters exist.
  void release_rasters();
  // Closes both files, then releases the rasters.
  void release_all();

private:
  struct Quiet {};
  // The starting values, and nothing run: the other constructors delegate
  // here, so that a stop thrown from their bodies runs the destructor.
  valdoren(Console &console, Quiet);
  // The one list of stages; `job` gives the names the dialogue asks for.
  void run_stages(const BatchJob *job);
  // Makes `module` the module read: its stream, or module_file_ opened on
  // its file; stops naming it when that does not open.
  void take_input(const ModuleSource &module);
  // Done with the module read: its file is closed, and infile1 read next.
  void close_input();
  // Reads the DDR's length and passes over the rest of it.
  void pass_cel0_ddr(const char *shown);
  // The stages after the counts are known.
  void stages_on_raster(const BatchJob *job);

  Console &console_;
  bool dialogue_ = false;        // the closing lines belong to the dialogue
  int unwinding_at_start_ = 0;   // exceptions in flight when constructed
  bool have_cell_count_ = false; // a 'D' or 'R' record has given data_elements
  const char *reading_ = "";     // the module being read, for messages
  // Where the stages read the module in hand: infile1 (the dialogue's),
  // module_file_, or a stream the job gave.
  std::istream *input_ = &infile1;
  // A gray scale given on the command line: the map runs from range_min_
  // (gray 0) to range_max_ (gray 254) for every elevation a cell may hold.
  bool fixed_range_ = false;
  std::int16_t range_min_ = 0;
  std::int16_t range_max_ = 0;
  // The dialogue's image while it is written: removed if the run fails or
  // a signal ends it.
  std::unique_ptr<RemovedUnlessKept> unfinished_image_;
  // The input stream's buffer: larger than the library's own, so a module
  // is read in a few system calls. It outlives every open file of infile1.
  std::unique_ptr<char[]> stream_buffers_;
  // A job's module file, read through the descriptor that found it one.
  std::unique_ptr<ModuleFile> module_file_;
  // What outfile1 writes the image through: the descriptor opened for it,
  // in blocks as large.
  std::unique_ptr<DescriptorBuffer> image_buffer_;
};

// One byte of the module read, as the readers take it (see read_byte).
inline valdoren::BYTE valdoren::ReadOneByte(std::istream &someFile) {
  return read_byte(someFile);
}

// The 16-bit value whose high byte is `first`.
inline std::uint16_t valdoren::LittleEndian(BYTE first, BYTE second) {
  return static_cast<std::uint16_t>((first << 8) | second);
}

#endif
