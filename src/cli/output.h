// The output as the command line writes it: into a temporary file in the
// target's folder, renamed over the target only once the image is complete,
// so a failed run leaves an existing file as it was. A target that is no
// plain file (a device, a FIFO) cannot be replaced and is written directly.
#ifndef VALDOREN_CLI_OUTPUT_H
#define VALDOREN_CLI_OUTPUT_H

#include <cstddef>
#include <string>

class SafeOutput {
public:
  // Makes the temporary file for `target`; a signal that ends the run
  // before commit() removes it.
  explicit SafeOutput(const std::string &target);
  ~SafeOutput();
  SafeOutput(const SafeOutput &) = delete;
  SafeOutput &operator=(const SafeOutput &) = delete;

  // The file the converter writes.
  const std::string &path() const { return writes_; }
  // Whether that is the temporary, new and empty, and not the target itself.
  bool temporary() const { return !final_.empty(); }

  // Puts the finished image in place of the target.
  void commit();

private:
  std::string target_; // as given, for messages
  std::string final_;  // the path renamed over; empty when written directly
  std::string writes_;
  int fd_ = -1;
  bool committed_ = false;
  std::size_t slot_ = static_cast<std::size_t>(-1); // in the signals' list
};

#endif
