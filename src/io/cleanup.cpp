#include "io/cleanup.h"

#include "io/errors.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Watched {
  int folder;
  dev_t device;
  ino_t inode;
  std::string name;
};

// What the cleanup needs, under one lock. Never destroyed: a signal may
// come while the process exits.
struct Registry {
  std::mutex lock;
  std::condition_variable steps_ended;
  std::map<long, Watched> watched;
  long next_id = 0;
  int steps = 0; // Uninterrupted steps under way, in every thread
  bool dying = false;
};

Registry &registry() {
  static Registry *const r = new Registry;
  return *r;
}

// The steps this thread holds, one inside another.
thread_local int depth = 0;

bool leads_to(const Watched &w) {
  struct stat info;
  return ::fstatat(w.folder, w.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_dev == w.device && info.st_ino == w.inode;
}

void remove_if_ours(const Watched &w) {
  if (leads_to(w))
    ::unlinkat(w.folder, w.name.c_str(), 0);
}

// The handler's whole work, safe wherever a thread is stopped: the first
// signal is noted and wakes the thread that ends the run.
sem_t wake;
std::atomic<int> caught{0};

extern "C" void note_signal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  if (caught.compare_exchange_strong(none, sig))
    ::sem_post(&wake);
  errno = saved_errno;
}

[[noreturn]] void end_the_run() {
  while (::sem_wait(&wake) != 0) {
  }
  Registry &r = registry();
  std::unique_lock<std::mutex> held(r.lock);
  r.dying = true;
  r.steps_ended.wait(held, [&] { return r.steps == 0; });
  for (const auto &entry : r.watched)
    remove_if_ours(entry.second);
  // The lock stays held: nothing changes any more.
  const int sig = caught.load();
  ::signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// A run that was signalled ends by the signal, even when it was about to
// end by itself.
extern "C" void wait_for_the_end() {
  if (caught.load() == 0)
    return;
  for (;;)
    ::pause();
}

// Once, at the first file watched or step taken, whichever thread asks
// first. A signal that was ignored (nohup) stays ignored.
void catch_cleanup_signals() {
  static const bool caught_once = [] {
    ::sem_init(&wake, 0, 0);
    try {
      std::thread(end_the_run).detach();
    } catch (const std::system_error &failure) {
      fatal("", std::string("cannot start the thread that cleans up after "
                            "a signal: ") +
                    failure.what());
    }
    std::atexit(wait_for_the_end);
    struct sigaction action = {};
    action.sa_handler = note_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : cleanup_signals) {
      struct sigaction before;
      if (::sigaction(sig, nullptr, &before) == 0 &&
          before.sa_handler != SIG_IGN)
        ::sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)caught_once;
}

} // namespace

RemovedUnlessKept::~RemovedUnlessKept() {
  if (id_ < 0)
    return;
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto w = r.watched.find(id_);
  remove_if_ours(w->second);
  ::close(w->second.folder);
  r.watched.erase(w);
}

void RemovedUnlessKept::watch(int folder, const std::string &name, int fd) {
  keep();
  struct stat info;
  if (::fstat(fd, &info) != 0)
    fatal(name,
          std::string("cannot watch the new file: ") + std::strerror(errno));
  catch_cleanup_signals();
  // A folder of its own, so the caller's may close first.
  const int own_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
  if (own_folder < 0)
    fatal(name,
          std::string("cannot watch the new file: ") + std::strerror(errno));
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  try {
    r.watched.emplace(r.next_id,
                      Watched{own_folder, info.st_dev, info.st_ino, name});
  } catch (...) {
    ::close(own_folder);
    throw;
  }
  id_ = r.next_id++;
}

bool RemovedUnlessKept::still_ours() const {
  if (id_ < 0)
    return false;
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  return leads_to(r.watched.at(id_));
}

void RemovedUnlessKept::keep() {
  if (id_ < 0)
    return;
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto w = r.watched.find(id_);
  ::close(w->second.folder);
  r.watched.erase(w);
  id_ = -1;
}

Uninterrupted::Uninterrupted() {
  catch_cleanup_signals();
  if (depth++ > 0)
    return;
  Registry &r = registry();
  std::unique_lock<std::mutex> held(r.lock);
  // Once the run is ending no step starts: this thread waits for the end.
  while (r.dying)
    r.steps_ended.wait(held);
  ++r.steps;
}

Uninterrupted::~Uninterrupted() {
  if (--depth > 0)
    return;
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  if (--r.steps == 0 && r.dying)
    r.steps_ended.notify_all();
}
