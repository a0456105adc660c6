#include "io/cleanup.h"

#include "io/errors.h"
#include "io/files.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

namespace {

struct Watched {
  int folder;
  platform::FileStatus file; // what the name led to when it was watched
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
  platform::FileStatus info;
  return platform::status_at(w.folder, w.name, info) &&
         platform::same_file(info, w.file);
}

void remove_if_ours(const Watched &w) {
  if (leads_to(w))
    platform::remove_at(w.folder, w.name);
}

// Run on the platform's own thread once a signal has come: waits for the
// steps under way, lets no new one start, removes what is watched, and ends
// the process by the signal.
void end_the_run(int sig) {
  Registry &r = registry();
  std::unique_lock<std::mutex> held(r.lock);
  r.dying = true;
  r.steps_ended.wait(held, [&] { return r.steps == 0; });
  for (const auto &entry : r.watched)
    remove_if_ours(entry.second);
  // The lock stays held: nothing changes any more.
  platform::end_by_signal(sig);
}

// A run that was signalled ends by the signal, even when it was about to
// end by itself.
extern "C" void stay_for_the_end() {
  if (platform::ending_signal() != 0)
    platform::wait_for_the_end();
}

// Once, at start_cleanup() or the first file watched or step taken,
// whichever thread asks first. A signal that was ignored (nohup) stays
// ignored.
void catch_cleanup_signals() {
  static const bool caught_once = [] {
    try {
      platform::on_ending_signal(end_the_run);
    } catch (const std::system_error &failure) {
      fatal("", std::string("cannot start the thread that cleans up after "
                            "a signal: ") +
                    failure.what());
    }
    std::atexit(stay_for_the_end);
    return true;
  }();
  (void)caught_once;
}

} // namespace

void start_cleanup() { catch_cleanup_signals(); }

RemovedUnlessKept::~RemovedUnlessKept() {
  if (id_ < 0)
    return;
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  const auto w = r.watched.find(id_);
  remove_if_ours(w->second);
  platform::close(w->second.folder);
  r.watched.erase(w);
}

void RemovedUnlessKept::watch(int folder, const std::string &name, int fd) {
  keep();
  platform::FileStatus info;
  if (!platform::status_of(fd, info))
    fatal(name, "cannot watch the new file", errno);
  catch_cleanup_signals();
  // A folder of its own, so the caller's may close first.
  const int own_folder = platform::duplicate(folder);
  if (own_folder < 0)
    fatal(name, "cannot watch the new file", errno);
  Registry &r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  try {
    r.watched.emplace(r.next_id, Watched{own_folder, info, name});
  } catch (...) {
    platform::close(own_folder);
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
  platform::close(w->second.folder);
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
