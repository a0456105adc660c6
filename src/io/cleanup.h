// Files a run makes under a name that must not outlive a run that fails:
// the owner removes one when it gives up, and a signal that ends the run
// first (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes it on the way out. A
// file is removed only while its name still leads to it, so a name that
// someone else has since taken is left alone.
//
// The signal's handler only wakes a thread of its own, which does the rest
// as any thread would: it waits for the steps under way (Uninterrupted),
// lets no new one start, removes what is watched, and ends the process by
// the signal. No thread is ever stopped half way through a change.
#ifndef VALDOREN_IO_CLEANUP_H
#define VALDOREN_IO_CLEANUP_H

#include <string>

// Starts the thread that cleans up after a signal, if it has not started:
// a run that will need it, such as a catalogue, starts it before its own
// threads take the memory it needs. Stops the run when it cannot start.
void start_cleanup();

class RemovedUnlessKept {
public:
  RemovedUnlessKept() = default;
  // Removes the file, if one is watched and its name still leads to it.
  ~RemovedUnlessKept();
  RemovedUnlessKept(const RemovedUnlessKept &) = delete;
  RemovedUnlessKept &operator=(const RemovedUnlessKept &) = delete;

  // From now on `name` in `folder` (a descriptor, kept here as a copy), the
  // file open as `fd`, goes if the run fails.
  void watch(int folder, const std::string &name, int fd);
  // Whether `name` in `folder` still leads to the file watched.
  bool still_ours() const;
  // The file stays.
  void keep();

private:
  long id_ = -1;
};

// Held while a step must not be cut by the cleanup signals: a file that
// must not outlive a failed run made and then watched, or the renames that
// put an image and its sidecars in place together. A signal that comes
// meanwhile, to any thread, ends the run once every step under way is
// done; none starts after it. Steps may nest: the outermost one counts.
class Uninterrupted {
public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted &) = delete;
  Uninterrupted &operator=(const Uninterrupted &) = delete;
};

#endif
