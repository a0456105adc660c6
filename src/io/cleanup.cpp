#include "io/cleanup.h"

#include "io/errors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the handler needs, kept where it can read it without allocating:
// the image and its few sidecars at most.
constexpr int slots = 8;
struct Watched {
  volatile std::sig_atomic_t used;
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
  if (w.used && leads_to(w))
    ::unlinkat(w.folder, w.name, 0);
}

void forget(Watched &w) {
  w.used = 0;
  ::close(w.folder);
}

extern "C" void remove_and_die(int sig) {
  for (Watched &w : watched)
    remove_if_ours(w);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Once, at the first file watched. A signal that was ignored (nohup) stays
// ignored.
void catch_cleanup_signals() {
  static bool caught = false;
  if (caught)
    return;
  caught = true;
  struct sigaction action = {};
  action.sa_handler = remove_and_die;
  sigemptyset(&action.sa_mask);
  for (int sig : cleanup_signals)
    sigaddset(&action.sa_mask, sig);
  for (int sig : cleanup_signals) {
    struct sigaction before;
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      ::sigaction(sig, &action, nullptr);
  }
}

// The slots change with the signals held back, so the handler never sees
// one half written.
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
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
    if (w.used)
      continue;
    w.folder = own_folder;
    w.device = info.st_dev;
    w.inode = info.st_ino;
    std::memcpy(w.name, name.c_str(), name.size() + 1);
    w.used = 1;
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
