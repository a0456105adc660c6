#include "io/cleanup.h"

#include "io/errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the handler needs, kept where it can read it without allocating:
// the image and its three sidecars, for each of up to 1024 conversions at
// once (a catalogue's threads). Untouched slots cost no memory.
constexpr int slots = 4 * 1024;
constexpr int free_slot = 0, being_filled = 1, in_use = 2;
struct Watched {
  std::atomic<int> used;
  int folder;
  dev_t device;
  ino_t inode;
  char name[256];
};
Watched watched[slots];

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool leads_to(const Watched &w) {
  struct stat info;
  return ::fstatat(w.folder, w.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_dev == w.device && info.st_ino == w.inode;
}

void remove_if_ours(Watched &w) {
  if (w.used.load(std::memory_order_acquire) == in_use && leads_to(w))
    ::unlinkat(w.folder, w.name, 0);
}

void forget(Watched &w) {
  const int folder = w.folder;
  w.used.store(free_slot, std::memory_order_release);
  ::close(folder);
}

// While other threads go on, the handler must not miss a file that one of
// them is making and has not yet watched: it closes the door (`dying`),
// waits for the makings under way, and only then removes what is watched.
std::atomic<bool> dying{false};
std::atomic<int> making{0};

extern "C" void remove_and_die(int sig) {
  dying.store(true);
  while (making.load() > 0) {
  }
  for (Watched &w : watched)
    remove_if_ours(w);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Once, at the first file watched, whichever thread asks first. A signal
// that was ignored (nohup) stays ignored.
void catch_cleanup_signals() {
  static const bool caught = [] {
    struct sigaction action = {};
    action.sa_handler = remove_and_die;
    sigemptyset(&action.sa_mask);
    for (int sig : cleanup_signals)
      sigaddset(&action.sa_mask, sig);
    for (int sig : cleanup_signals) {
      struct sigaction before;
      if (::sigaction(sig, nullptr, &before) == 0 &&
          before.sa_handler != SIG_IGN)
        ::sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)caught;
}

// The slots change with the signals held back in this thread, so its own
// handler never sees one half written (another thread's sees it by `used`).
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
  sigset_t before_;
};

} // namespace

RemovedUnlessKept::~RemovedUnlessKept() {
  if (slot_ < 0)
    return;
  SignalsHeld held;
  remove_if_ours(watched[slot_]);
  forget(watched[slot_]);
}

void RemovedUnlessKept::watch(int folder, const std::string &name, int fd) {
  keep();
  struct stat info;
  if (::fstat(fd, &info) != 0)
    fatal(name,
          std::string("cannot watch the new file: ") + std::strerror(errno));
  if (name.size() >= sizeof watched[0].name)
    fatal(name, "the name is too long");
  // A folder of its own, so the caller's may close first.
  const int own_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
  if (own_folder < 0)
    fatal(name,
          std::string("cannot watch the new file: ") + std::strerror(errno));
  catch_cleanup_signals();
  SignalsHeld held;
  for (int i = 0; i < slots; ++i) {
    Watched &w = watched[i];
    int expected = free_slot;
    if (!w.used.compare_exchange_strong(expected, being_filled))
      continue;
    w.folder = own_folder;
    w.device = info.st_dev;
    w.inode = info.st_ino;
    std::memcpy(w.name, name.c_str(), name.size() + 1);
    w.used.store(in_use, std::memory_order_release);
    slot_ = i;
    return;
  }
  ::close(own_folder);
  fatal(name, "too many new files at once");
}

bool RemovedUnlessKept::still_ours() const {
  return slot_ >= 0 && leads_to(watched[slot_]);
}

void RemovedUnlessKept::keep() {
  if (slot_ < 0)
    return;
  SignalsHeld held;
  forget(watched[slot_]);
  slot_ = -1;
}

Uninterrupted::Uninterrupted() {
  catch_cleanup_signals();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : cleanup_signals)
    sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  ++making;
  if (dying.load()) {
    // Another thread's handler is ending the process.
    --making;
    for (;;)
      ::pause();
  }
}

Uninterrupted::~Uninterrupted() {
  --making;
  ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
