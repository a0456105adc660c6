// A file as a conversion writes it: a new file in the folder of the
// file it replaces, put in place only once it is complete, so a failed run
// leaves an existing file as it was and a killed one leaves nothing. The
// new file is written through the descriptor that made it, never reopened
// by name, so nobody else who may write in the folder can put a link in
// its place. A target that cannot be replaced (a FIFO, a device, or a path
// such as /dev/stdout naming an open descriptor) is written in place, as it
// is; "-" is standard output, written in place too.
#ifndef VALDOREN_IO_SAFE_OUTPUT_H
#define VALDOREN_IO_SAFE_OUTPUT_H

#include "io/cleanup.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

class Placement;

class SafeOutput {
public:
  // The image: `target` is opened as any program would open it, links
  // followed as far as the kernel allows, and the file it leads to is the
  // one replaced. Stops the run, naming `target`, when that cannot be had.
  explicit SafeOutput(const std::string &target);
  // A file the program names beside another: `name` in `folder`, shown as
  // `shown`. A link there is replaced itself, never followed, so a link
  // planted there cannot turn the file against another one.
  SafeOutput(int folder, const std::string &name, const std::string &shown);
  // A new file for `name` in `folder`, shown as `shown`, made without a
  // look at that name: where nothing stands there it is put in place in
  // one step (Placement::commit_unless_taken), and where something does,
  // the caller makes a checked output as above and fills it from this one
  // (copy_to). `folder` stays open for as long as this object lives.
  struct Unlooked {};
  SafeOutput(int folder, const std::string &name, const std::string &shown,
             Unlooked);
  SafeOutput(const SafeOutput &) = delete;
  SafeOutput &operator=(const SafeOutput &) = delete;

  // The descriptor to write through (attach_output() gives a stream on it).
  int descriptor() const { return fd_; }
  // Whether it was made Unlooked.
  bool unlooked() const { return unlooked_; }
  // Whether commit() puts a new file in place of the target.
  bool replaces() const { return folder_ >= 0; }
  // Where the new file goes, when it replaces: the folder, the name there
  // and its path as shown in messages (through a link, the path of the
  // file the link leads to).
  int folder() const { return folder_; }
  const std::string &name() const { return name_; }
  const std::string &shown() const { return shown_; }

  // Puts the finished file in place of the target. Without it, the new file
  // goes when this object does.
  void commit();
  // Writes what has been written to this new file to `to`, as it is.
  void copy_to(const SafeOutput &to) const;

private:
  friend class Placement;
  void make_new_file(bool replacing, std::uint32_t mode);
  // Watches the new file's name, or removes it when it cannot be watched.
  void watch_named();

  std::string target_; // as given, for messages
  std::string shown_;  // the path of the file replaced
  int fd_ = -1;
  Descriptor own_fd_;     // fd_, when this object opened it
  int folder_ = -1;       // the target's folder, when the target is replaced
  Descriptor own_folder_; // folder_, when this object opened it
  std::string name_;      // the target's name in that folder
  bool unnamed_ = false;  // the new file has no name yet
  bool unlooked_ = false; // made without a look at the target
  std::string temporary_; // else its name in the folder
  RemovedUnlessKept removal_;
};

// New files put in place and old ones removed together: each step is one
// the kernel judges (a rename it refuses, in a sticky folder say, is
// refused here), and until all have been taken each can be undone: an old
// file is swapped with the new one where the system can, else renamed
// aside first; it goes only once every step has been taken. The first
// that cannot be taken stops the run with every name as it was.
class Placement {
public:
  // Taken in the order given: a run killed (SIGKILL) part way leaves the
  // steps before some point taken and those after it not.
  void put(SafeOutput &output);
  // `name` in `folder` goes, if a regular file stands there.
  void remove(int folder, const std::string &name, const std::string &shown);
  // The same, for a name that a later step fills again: it is emptied
  // first, and a refusal is one to replace it.
  void clear_for(int folder, const std::string &name, const std::string &shown);
  void commit();
  // The same, with each output (made Unlooked) put under its name where
  // nothing stands there: false, with every name as it was, where
  // something stands at one of them.
  bool commit_unless_taken();

private:
  struct Step {
    SafeOutput *output = nullptr; // or a removal:
    int folder = -1;
    std::string name, shown;
    bool refilled = false;
  };
  struct Done {
    // renamed: a named new file given a free name, to go back to `aside`,
    // its own, when undone.
    enum Kind { made, exchanged, put_aside, renamed } kind;
    int folder;
    std::string name;  // the name in place
    std::string aside; // where the old file waits to go
    // The new file for a name made, the old one put aside.
    platform::FileStatus file;
    // Else the new file's descriptor, to learn what it is only when the
    // step has to be undone.
    int fd = -1;
  };
  void take(const Step &step);
  void place(SafeOutput &output);
  bool place_unless_taken(SafeOutput &output);
  void finish();
  // Renames what stands at `name` (a regular file, unless `any_kind`)
  // aside, to go at the end or come back; true also when nothing does.
  // False, errno set, when it cannot be moved.
  bool put_aside(int folder, const std::string &name, bool any_kind);
  void undo();
  std::vector<Step> steps_;
  std::vector<Done> done_;
};

#endif
