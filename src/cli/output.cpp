#include "cli/output.h"

#include "cli/paths.h"
#include "io/errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary images being written, removed if a signal ends the run
// before their renames: one for a single conversion, one per thread for a
// catalogue. A slot is taken and given back without a lock, which a signal
// handler may read.
constexpr std::size_t temporary_slots = 1024;
std::atomic<const char *> pending_temporaries[temporary_slots];
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// While other threads go on, the handler must not miss a temporary that one
// of them is making: it closes the door (`dying`), waits for the makings
// under way (`making`), and only then removes what the slots hold.
std::atomic<bool> dying{false};
std::atomic<int> making{0};

extern "C" void remove_temporary_and_die(int sig) {
  dying.store(true);
  while (making.load() > 0) {
  }
  for (const std::atomic<const char *> &slot : pending_temporaries)
    if (const char *path = slot.load())
      ::unlink(path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A signal that was ignored (nohup) stays ignored. Done once: threads
// doing it side by side could each find the others' SIG_IGN.
void catch_cleanup_signals() {
  static const bool caught = [] {
    for (int sig : cleanup_signals)
      if (std::signal(sig, SIG_IGN) != SIG_IGN)
        std::signal(sig, remove_temporary_and_die);
    return true;
  }();
  (void)caught;
}

// The slot now holding `path`, or temporary_slots when all are taken.
std::size_t hold_temporary(const char *path) {
  for (std::size_t i = 0; i < temporary_slots; ++i) {
    const char *empty = nullptr;
    if (pending_temporaries[i].compare_exchange_strong(empty, path))
      return i;
  }
  return temporary_slots;
}

void release_temporary(std::size_t &slot) {
  if (slot < temporary_slots)
    pending_temporaries[slot].store(nullptr);
  slot = temporary_slots;
}

// The process's file-creation mask, read once: reading it means setting it,
// which threads must not do side by side.
mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

} // namespace

SafeOutput::SafeOutput(const std::string &target) : target_(target) {
  struct stat info;
  mode_t mode = 0666;
  std::string final_path = target;
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      fatal(target, "is a directory");
    if (!S_ISREG(info.st_mode)) {
      writes_ = target;
      return;
    }
    // Through a symbolic link the file it points to is the one replaced.
    char *real = ::realpath(target.c_str(), nullptr);
    if (!real)
      fatal(target, std::strerror(errno));
    final_path = real;
    std::free(real);
    mode = info.st_mode & 0777;
  } else if (errno == ENOENT) {
    mode = 0666 & ~creation_mask();
  } else {
    fatal(target, std::strerror(errno));
  }
  final_ = final_path;

  catch_cleanup_signals();
  // The slot holds the name before mkstemp fills it in, and the cleanup
  // signals wait in this thread meanwhile: a handler here would wait for
  // this very making to end.
  writes_ = join(folder_of(final_path), ".valdoren-XXXXXX");
  sigset_t cleanup, before;
  sigemptyset(&cleanup);
  for (int sig : cleanup_signals)
    sigaddset(&cleanup, sig);
  ::pthread_sigmask(SIG_BLOCK, &cleanup, &before);
  ++making;
  if (dying.load()) {
    --making;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (;;) // the handler is ending the process
      ::pause();
  }
  slot_ = hold_temporary(writes_.c_str());
  fd_ = ::mkstemp(&writes_[0]);
  const int made = errno;
  --making;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    release_temporary(slot_);
    fatal(target, std::string("cannot create a temporary file beside it: ") +
                      std::strerror(made));
  }
  // mkstemp makes it 0600; the image gets the target's permissions.
  if (::fchmod(fd_, mode) != 0) {
    const int reason = errno;
    ::close(fd_);
    ::unlink(writes_.c_str());
    release_temporary(slot_);
    fatal(target, std::string("cannot set the permissions of the image: ") +
                      std::strerror(reason));
  }
}

SafeOutput::~SafeOutput() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!final_.empty() && !committed_)
    ::unlink(writes_.c_str());
  release_temporary(slot_);
}

void SafeOutput::commit() {
  if (final_.empty())
    return;
  // No fsync: like other image tools, the image reaches the disk as any
  // file does; what the rename guards is that a failed run never stands in
  // place of the old image.
  ::close(fd_);
  fd_ = -1;
  if (::rename(writes_.c_str(), final_.c_str()) != 0)
    fatal(target_, std::string("cannot replace: ") + std::strerror(errno));
  committed_ = true;
  release_temporary(slot_);
}
