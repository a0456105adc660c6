// Files a run makes under a name that must not outlive a run that fails:
// the owner removes one when it gives up, and a signal that ends the run
// first (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes it on the way out. A
// file is removed only while its name still leads to it, so a name that
// someone else has since taken is left alone.
#ifndef VALDOREN_IO_CLEANUP_H
#define VALDOREN_IO_CLEANUP_H

#include <csignal>
#include <string>

class RemovedUnlessKept {
public:
  RemovedUnlessKept() = default;
  // Removes the file, if one is watched and its name still leads to it.
  ~RemovedUnlessKept();
  RemovedUnlessKept(const RemovedUnlessKept &) = delete;
  RemovedUnlessKept &operator=(const RemovedUnlessKept &) = delete;

  // From now on `name` in `folder` (a descriptor, kept here as a copy), the
  // file open as `fd`, goes if the run fails. Stops the run when too many
  // files are watched at once or the name is longer than a name can be.
  void watch(int folder, const std::string &name, int fd);
  // Whether `name` in `folder` still leads to the file watched.
  bool still_ours() const;
  // The file stays.
  void keep();

private:
  int slot_ = -1;
};

// Held while a step must not be cut by the cleanup signals: a file that
// must not outlive a failed run made and then watched, or the renames that
// put an image and its sidecars in place together. A signal that comes
// meanwhile, to any thread, waits until the step is done.
class Uninterrupted {
public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted &) = delete;
  Uninterrupted &operator=(const Uninterrupted &) = delete;

private:
  sigset_t before_;
};

#endif
