// The stream buffer the image is written through: our own descriptor, large
// blocks, and the first failure kept with its reason. A stream of the
// library would open the file by name itself; this one takes the file the
// program has already opened and checked.
#ifndef VALDOREN_IO_OUTPUT_BUFFER_H
#define VALDOREN_IO_OUTPUT_BUFFER_H

#include <cstddef>
#include <fstream>
#include <memory>
#include <streambuf>

class DescriptorBuffer : public std::streambuf {
public:
  explicit DescriptorBuffer(std::size_t size);
  // Closes without a word: a file still open here belongs to a failed run.
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer &) = delete;
  DescriptorBuffer &operator=(const DescriptorBuffer &) = delete;

  // Writes from now on through a duplicate of `fd`: the same open file,
  // offset and flags, so the file is neither opened again nor truncated.
  // False, with errno set, when no duplicate can be had.
  bool open(int fd);
  bool is_open() const { return fd_ >= 0; }
  // Writes out what is buffered and closes the duplicate. False when any
  // byte failed to reach the file; failure() then tells why.
  bool close();
  // The errno of the first write (or the close) that failed; 0 when none
  // did or the system gave no reason.
  int failure() const { return failure_; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *s, std::streamsize n) override;
  int sync() override;

private:
  // Writes `n` bytes whole; false, the failure noted, when they cannot be.
  bool write_all(const char *s, std::size_t n);
  // Writes out the buffer and empties it.
  bool drain();

  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  int fd_ = -1;
  bool failed_ = false;
  int failure_ = 0;
};

// Makes `stream` write through `buffer`, on a duplicate of `fd`: the same
// open file, offset and flags (the file is not opened again, so it is not
// truncated either). False, the stream untouched, when that cannot be done.
bool attach_output(std::ofstream &stream, DescriptorBuffer &buffer, int fd);
// Closes `buffer` unwritten and gives `stream` back its own closed filebuf.
void detach_output(std::ofstream &stream, DescriptorBuffer &buffer);
// Closes the finished image and detaches it from `stream`; if any byte
// failed to reach the file, the run stops naming the output as shown.
// Whoever made the file removes it.
void finish_output(std::ofstream &stream, DescriptorBuffer &buffer,
                   const char *shown);

#endif
