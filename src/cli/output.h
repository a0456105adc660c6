// A file as the command line writes it: a new file in the target's folder,
// given a name only once it is complete and then renamed over the target, so
// a failed run leaves an existing file as it was and a killed one leaves
// nothing. The new file is written through the descriptor that made it,
// never reopened by name, so nobody else who may write in the folder can
// put a link in its place. A target that cannot be replaced (a FIFO, a
// device, or a path such as /dev/stdout naming an open descriptor) is
// written in place, as it is; "-" is standard output, written in place too.
#ifndef VALDOREN_CLI_OUTPUT_H
#define VALDOREN_CLI_OUTPUT_H

#include "io/cleanup.h"
#include "io/files.h"

#include <string>

class SafeOutput {
public:
  // Whether a target that is a symbolic link has the file it leads to
  // replaced (the image, as the user named it) or the link itself (files
  // the program names beside the image, which a link planted there must
  // not turn against another file).
  enum class Links { Followed, Replaced };

  // Makes the new file for `target`, or opens the target that is written in
  // place; stops the run, naming `target`, when neither can be had.
  explicit SafeOutput(const std::string &target, Links links = Links::Followed);
  SafeOutput(const SafeOutput &) = delete;
  SafeOutput &operator=(const SafeOutput &) = delete;

  // The descriptor to write through (attach_output() gives a stream on it).
  int descriptor() const { return fd_; }
  // Whether commit() puts a new file in place of the target.
  bool replaces() const { return folder_.get() >= 0; }

  // Puts the finished file in place of the target. Without it, the new file
  // goes when this object does.
  void commit();

private:
  void make_new_file(bool replacing, mode_t mode);
  // Watches the new file's name, or removes it when it cannot be watched.
  void watch_named();

  std::string target_; // as given, for messages
  int fd_ = -1;
  Descriptor own_fd_;     // fd_, when this object opened it
  Descriptor folder_;     // the target's folder, when the target is replaced
  std::string name_;      // the target's name in that folder
  bool unnamed_ = false;  // the new file has no name yet (O_TMPFILE)
  std::string temporary_; // else its name in the folder
  RemovedUnlessKept removal_;
};

#endif
