#include "app/catalogue.h"
#include "app/formats.h"

#include "app/convert.h"
#include "app/heightmap_output.h"
#include "app/transfer.h"
#include "console/console.h"
#include "io/cleanup.h"
#include "io/errors.h"
#include "io/files.h"
#include "io/paths.h"
#include "io/platform/platform.h"
#include "valdoren.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The dialogue's lines of one conversion, kept until they can be shown
// whole: conversions running side by side would mix them.
class TranscriptConsole : public Console {
public:
  explicit TranscriptConsole(bool verbose) : verbose_(verbose) {}
  void write(std::string_view text) override {
    if (verbose_)
      text_ += text;
  }
  void flush() override {}
  int read_byte() override { return -1; }
  void wait_key() override {}
  const std::string &text() const { return text_; }

private:
  bool verbose_;
  std::string text_;
};

// What the run shows while it goes: on a terminal one line, redrawn in
// place at most ten times a second, of the transfers done, the share of
// them, the time taken and the time left, the rate and the failures;
// messages and transcripts are printed above it. Off a terminal, or with
// -q, only those messages.
class Progress {
public:
  Progress(std::size_t total, bool drawn)
      : total_(total), drawn_(drawn), start_(Clock::now()) {
    const std::lock_guard<std::mutex> lock(mutex_);
    draw();
  }

  // One transfer put off, to be tried again once the others are done: the
  // line waits no more for it.
  void put_off() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++put_off_;
    if (done_ + put_off_ == total_)
      ended_.notify_all();
  }

  // One transfer finished; `show` prints what it has to say, when `shows`.
  template <typename Show> void finished(bool failed, bool shows, Show show) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    failed_ += failed;
    if (shows) {
      erase();
      show();
    }
    if (due())
      draw();
    if (done_ + put_off_ >= total_)
      ended_.notify_all();
  }

  // Keeps the line going while the conversions run on other threads, until
  // every transfer is done or put off: the time moves on when no transfer
  // ends for a while.
  void tick_until_done() {
    if (!drawn_)
      return;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [&] { return done_ + put_off_ >= total_; };
    while (!ended()) {
      if (due())
        draw();
      ended_.wait_for(lock, interval, ended);
    }
  }

  std::size_t failed() const { return failed_; }

  // The closing summary, on a terminal.
  void close() {
    if (!drawn_)
      return;
    std::fputs("\r\033[K", stderr);
    const double seconds = elapsed();
    std::fprintf(stderr, "%zu of %zu converted in %.2f s (%.0f a second)",
                 done_ - failed_, total_, seconds, rate(seconds));
    if (failed_)
      std::fprintf(stderr, ", %zu failed", failed_);
    std::fputs("\n", stderr);
  }

private:
  static constexpr std::chrono::milliseconds interval{100};

  double elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  double rate(double seconds) const {
    return seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  }
  bool due() const { return drawn_ && Clock::now() - drawn_at_ >= interval; }

  // "1:05", or "2:01:05" past an hour.
  static std::string clock_time(double seconds) {
    const auto whole = static_cast<unsigned long>(seconds);
    char text[32];
    if (whole >= 3600)
      std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600,
                    whole / 60 % 60, whole % 60);
    else
      std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    return text;
  }

  void draw() {
    if (!drawn_)
      return;
    drawn_at_ = Clock::now();
    const double seconds = elapsed();
    // The time left at the rate so far; unknown before the first transfer.
    const std::string left =
        done_ == 0 ? "--:--"
                   : clock_time(seconds / static_cast<double>(done_) *
                                static_cast<double>(total_ - done_));
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu/%zu %3zu%%  %s elapsed, %s left, %.1f/s", done_, total_,
                  total_ ? done_ * 100 / total_ : 100,
                  clock_time(seconds).c_str(), left.c_str(), rate(seconds));
    std::string line = text;
    if (failed_)
      line += ", " + std::to_string(failed_) + " failed";
    // A line wider than the terminal would wrap, and \r would not reach
    // its start.
    const std::size_t columns = platform::terminal_columns(STDERR_FILENO);
    if (columns > 1 && line.size() >= columns)
      line.resize(columns - 1);
    std::fputs(("\r" + line + "\033[K").c_str(), stderr);
    shown_ = true;
  }
  // Back to the start of an empty line.
  void erase() {
    if (drawn_ && shown_)
      std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  const std::size_t total_;
  const bool drawn_;
  const Clock::time_point start_;
  Clock::time_point drawn_at_{};
  std::size_t done_ = 0;
  std::size_t put_off_ = 0;
  std::size_t failed_ = 0;
  bool shown_ = false; // the line stands on the terminal
};

// The memory the rasters of the conversions under way may take at once.
// Each conversion takes its raster's share before making it, waiting while
// the budget is taken, in the order they ask; one that is larger than the
// whole budget waits until nothing is taken, and then runs alone.
class MemoryBudget {
public:
  explicit MemoryBudget(std::uint64_t bytes) : bytes_(bytes) {}

  void take(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t turn = next_turn_++;
    changed_.wait(lock, [&] {
      return turn == serving_ &&
             (taken_ == 0 || (taken_ <= bytes_ && bytes <= bytes_ - taken_));
    });
    taken_ += bytes;
    ++serving_;
    changed_.notify_all();
  }

  void give_back(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ -= bytes;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint64_t bytes_;
  std::uint64_t taken_ = 0;
  std::uint64_t next_turn_ = 0;
  std::uint64_t serving_ = 0;
};

// One conversion's share of the budget, given back when it ends.
class Share {
public:
  Share(MemoryBudget &budget, std::size_t bytes_per_cell)
      : budget_(budget), bytes_per_cell_(bytes_per_cell) {}
  ~Share() {
    if (bytes_)
      budget_.give_back(bytes_);
  }
  Share(const Share &) = delete;
  Share &operator=(const Share &) = delete;

  void take(std::int16_t rows, std::int16_t columns) {
    take_bytes(static_cast<std::uint64_t>(rows) *
               static_cast<std::uint64_t>(columns) * bytes_per_cell_);
  }
  void take_bytes(std::uint64_t bytes) {
    budget_.take(bytes);
    bytes_ = bytes;
  }

private:
  MemoryBudget &budget_;
  std::size_t bytes_per_cell_;
  std::uint64_t bytes_ = 0;
};

// Half of the machine's memory, or of the limit on the process's (ulimit -v,
// ulimit -d) when that is lower: the rest is left to the program's threads
// and buffers, and to everything else the machine runs.
std::uint64_t memory_budget() { return platform::memory_available() / 2; }

struct Item {
  std::string transfer;
  std::string image;
};

// One transfer: found, converted and written, or its failure reported.
// `transcripts` is shared: it is written under the progress line's lock.
// With `may_put_off`, a transfer that runs out of memory beside the others
// is not reported: false is returned, for it to be tried again alone.
bool convert_item(const Item &item, const Settings &a, int outdir,
                  Progress &progress, QuietConsole &transcripts,
                  MemoryBudget &budget, bool may_put_off) {
  TranscriptConsole console(a.verbose);
  try {
    Share share(budget, bytes_per_cell(a.format.empty()
                                           ? OutputFormat::Tga
                                           : format_named(a.format)->format));
    convert_one(
        {item.transfer}, item.image, a, console,
        [&](std::int16_t rows, std::int16_t columns) {
          // A heightmap's samples may outnumber the cells.
          if (!a.heightmap.empty())
            share.take_bytes(
                heightmap_bytes(*engine_named(a.heightmap), rows, columns));
          else
            share.take(rows, columns);
        },
        outdir);
  } catch (const std::exception &failure) {
    if (may_put_off && (dynamic_cast<const OutOfMemory *>(&failure) ||
                        dynamic_cast<const std::bad_alloc *>(&failure))) {
      progress.put_off();
      return false;
    }
    progress.finished(true, true, [&] { report_failure(failure); });
    return true;
  }
  // After the first failure no more lines are tried; the run's end tells it.
  const bool shows = a.verbose && transcripts.failure() == 0;
  progress.finished(false, shows, [&] {
    transcripts.write(item.transfer + ":\n" + console.text());
    transcripts.flush();
  });
  return true;
}

// The last part of a path, also for ".", "dir/.." or "dir/".
std::string last_name(const std::string &path) {
  // A last part that names itself needs no working folder to tell it.
  const fs::path given = fs::u8path(path);
  const std::string plain = given.filename().u8string();
  if (!plain.empty() && plain != "." && plain != "..")
    return plain;
  std::error_code failed;
  // UTF-8 both ways, whatever the system's own code page.
  fs::path p = fs::absolute(fs::u8path(path), failed);
  if (failed)
    p = fs::u8path(path);
  p = p.lexically_normal();
  if (!p.has_filename())
    p = p.parent_path();
  return p.filename().u8string();
}

// The NAME a transfer's image gets: a folder's name without its extensions
// ("8821.sdts" gives "8821"), or for a module's path the module's prefix
// ("a/8821CATD.DDF" gives "8821"), which tells apart transfers that share a
// folder. "" when the path names nothing.
std::string image_name(const std::string &transfer) {
  const std::string name = last_name(transfer);
  // Only a name like a module's is asked whether it is a folder.
  ModuleName module;
  std::error_code failed;
  if (module_name(name, module) &&
      !fs::is_directory(fs::u8path(transfer), failed))
    return module.prefix;
  // A leading dot starts a hidden name, not an extension.
  return name.substr(0, name.find('.', 1));
}

// Whether the images' folder ignores letter case: asked of the folder, or
// where it is yet to be made, of the nearest one above it, which a new
// folder takes after.
bool outdir_ignores_case(const std::string &outdir) {
  std::string folder = outdir;
  std::error_code failed;
  while (!fs::is_directory(fs::u8path(folder), failed)) {
    const std::string up = folder_of(folder);
    if (up == folder)
      return false;
    folder = up.empty() ? "." : up;
  }
  const Descriptor fd(
      platform::open_folder(platform::current_folder(), folder.c_str()));
  return fd.get() >= 0 && folder_ignores_case(fd.get());
}

// The names of the images for the transfers, or a stop naming the first
// transfer that has none or whose image another transfer would write too.
std::vector<Item> plan(const Settings &a,
                       const std::vector<std::string> &transfers) {
  std::vector<Item> items;
  std::map<std::string, std::string> taken;  // image -> transfer
  std::map<std::string, std::size_t> folded; // in one case -> item
  int ignores_case = -1;                     // not asked yet
  for (const std::string &transfer : transfers) {
    if (platform::names_device(transfer))
      fatal(transfer, "is a device's name, not a transfer's folder, module "
                      "or archive");
    const std::string name = image_name(transfer);
    if (name.empty())
      fatal(transfer, "no name for its image (a folder or module is needed)");
    // Named for the format asked for: NAME.tga unless --format says.
    const std::string image =
        join(a.outdir,
             name + (a.format.empty() ? std::string(".tga")
                                      : format_named(a.format)->extension));
    // CON.tga would be written to the console.
    if (platform::names_device(image))
      fatal(image, "is a device's name, so " + transfer +
                       " cannot have its image there; rename the transfer");
    const auto [other, fresh] = taken.emplace(image, transfer);
    if (!fresh)
      fatal(image, "would be written for both " + other->second + " and " +
                       transfer + "; give transfers with different names");
    const auto [same, unseen] =
        folded.emplace(platform::folded_case(name), items.size());
    if (!unseen) {
      if (ignores_case < 0)
        ignores_case = outdir_ignores_case(a.outdir) ? 1 : 0;
      if (ignores_case == 1)
        fatal(image, "is also " + items[same->second].image +
                         " in a folder that ignores letter case, so both " +
                         items[same->second].transfer + " and " + transfer +
                         " would be written there; give transfers with "
                         "different names");
    }
    items.push_back({transfer, image});
  }
  return items;
}

void make_outdir(const std::string &outdir) {
  std::error_code failed;
  fs::create_directories(fs::u8path(outdir), failed);
  if (failed)
    fatal(outdir, "cannot make the folder: " + failed.message());
  if (!fs::is_directory(fs::u8path(outdir), failed))
    fatal(outdir, "is not a folder");
  // Once here, not once for every transfer.
  if (!platform::may_write_in(outdir.c_str()))
    fatal(outdir, "cannot write in the folder", errno);
}

// The descriptors one conversion may hold at once, at the most: the image
// and its three sidecars, each a new file and its folder and one more while
// a named one is watched (12); where the image's name is taken, the new
// image made in the catalogue's folder too, read back (1); a folder walked
// through to reach one (1); a reference module being read or a folder
// searched (1); from an archive, the archive itself (1), whose members are
// read from memory or through it. That is 16; the rest is room kept for
// the C library and libarchive, whose own use is not ours to count.
constexpr std::uint64_t descriptors_per_conversion = 24;
// The run's own beside them: the standard three and the main thread's few.
constexpr std::uint64_t descriptors_of_the_run = 8;

// How many conversions run at once: -j, or one for each processor, never
// more than there are transfers. A -j that the limit on open files cannot
// hold stops the run; without -j the number is lowered to fit.
std::size_t workers_for(const Settings &a, std::size_t transfers) {
  const std::uint64_t limit = platform::open_files_limit();
  std::size_t most = transfers;
  if (limit != UINT64_MAX) {
    // Wider than size_t on a 32-bit system.
    const std::uint64_t fit = std::max<std::uint64_t>(
        1, limit > descriptors_of_the_run
               ? (limit - descriptors_of_the_run) / descriptors_per_conversion
               : 0);
    most = static_cast<std::size_t>(std::min<std::uint64_t>(fit, SIZE_MAX));
  }
  if (a.jobs != 0) {
    const std::size_t asked = std::min<std::size_t>(a.jobs, transfers);
    if (asked > most)
      fatal("-j " + std::to_string(a.jobs),
            "the limit on open files (" +
                platform::open_files_limit_shown(limit) + ") holds at most " +
                std::to_string(most) + " conversions at a time (" +
                std::to_string(descriptors_per_conversion) +
                " descriptors each)");
    return asked;
  }
  const std::size_t processors =
      std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::min({processors, transfers, most});
}

#if defined(__GLIBC__)
// The lower of the limits on the process's address space and data (ulimit
// -v, -d), or UINT64_MAX.
std::uint64_t memory_limit() {
  std::uint64_t lowest = UINT64_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      lowest = std::min<std::uint64_t>(lowest, limit.rlim_cur);
  }
  return lowest;
}
#endif

// glibc's malloc holds memory that the rasters' shares do not count, and
// the budget leaves it out: what is returned here.
//
// A worker keeps its freed memory for its next transfer: glibc would give
// it back once the free space at the top passes a threshold, which every
// transfer's rasters do, and the next transfer would fault in fresh pages.
// Both thresholds are set: a fixed trim threshold alone stops glibc raising
// its mapping threshold, and a 10 m raster would then be mapped and
// unmapped apart every time. Blocks above 32 MiB (the largest mapping
// threshold glibc takes) are still mapped apart and go back when freed, so
// an arena keeps at most the trim threshold, 64 MiB.
//
// Each thread also gets an arena of its own, which reserves 64 MiB of
// address space (twice that in the instant it is aligned) to hold it. That
// costs no memory, but counts against a limit on address space: under a
// limit the arenas are as many as a quarter of it holds at 128 MiB each,
// one at the least, the threads sharing them, and the workers' stacks are
// 2 MiB instead of the 8 MiB a thread reserves by default (and that glibc
// keeps cached once it ends, 40 MiB of them). A worker needs far less
// stack than that; other systems give a thread 512 KiB.
std::uint64_t set_up_heap(std::size_t workers) {
#if defined(__GLIBC__)
  constexpr int mapped_apart = 32 * 1024 * 1024;
  constexpr std::uint64_t kept = 2 * std::uint64_t{mapped_apart};
  ::mallopt(M_MMAP_THRESHOLD, mapped_apart);
  ::mallopt(M_TRIM_THRESHOLD, 2 * mapped_apart);
  const std::uint64_t limit = memory_limit();
  if (limit == UINT64_MAX)
    return kept * std::uint64_t{workers};
  constexpr std::uint64_t arena = 2 * kept;
  const std::uint64_t arenas =
      std::clamp<std::uint64_t>(limit / 4 / arena, 1, workers);
  ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  pthread_attr_t threads;
  if (::pthread_getattr_default_np(&threads) == 0) {
    if (::pthread_attr_setstacksize(&threads, 2 * 1024 * 1024) == 0)
      ::pthread_setattr_default_np(&threads);
    ::pthread_attr_destroy(&threads);
  }
  return arenas * arena;
#else
  (void)workers;
  return 0;
#endif
}

// Gives back what the workers that ended have kept, before a transfer is
// tried again alone.
void give_back_kept_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

} // namespace

int run_catalogue(const Settings &a,
                  const std::vector<std::string> &transfers) {
  std::vector<Item> items;
  std::size_t workers = 0;
  try {
    items = plan(a, transfers);
    workers = workers_for(a, items.size());
    make_outdir(a.outdir);
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  // Opened once for every image. Where it cannot be, each conversion
  // reaches the folder by its path and tells why not.
  const Descriptor outdir(
      platform::open_folder(platform::current_folder(), a.outdir.c_str()));

  const std::uint64_t beside = set_up_heap(workers);
  // Before the workers: a thread started later may find no memory left.
  try {
    start_cleanup();
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  const std::uint64_t budgeted = memory_budget();

  Progress progress(items.size(),
                    !a.quiet && platform::is_terminal(STDERR_FILENO));
  QuietConsole transcripts(a.verbose);
  MemoryBudget budget(budgeted > beside ? budgeted - beside : 0);
  std::atomic<std::size_t> next{0};
  // Transfers that ran out of memory beside others, to be tried again alone.
  std::mutex put_off_lock;
  std::vector<std::size_t> put_off;
  const auto work = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++)
      if (!convert_item(items[i], a, outdir.get(), progress, transcripts,
                        budget, workers > 1)) {
        const std::lock_guard<std::mutex> lock(put_off_lock);
        put_off.push_back(i);
      }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t w = 0; w < workers; ++w)
      threads.emplace_back(work);
  } catch (const std::system_error &) {
    // Out of threads (a limit on processes or memory): those made do the
    // work, or this one alone.
    if (threads.empty())
      work();
  }
  if (!threads.empty())
    progress.tick_until_done();
  for (std::thread &t : threads)
    t.join();
  // In the order given, each with the memory to itself.
  std::sort(put_off.begin(), put_off.end());
  for (const std::size_t i : put_off) {
    give_back_kept_memory();
    convert_item(items[i], a, outdir.get(), progress, transcripts, budget,
                 false);
  }
  progress.close();
  // As a single conversion tells it: the images are in place all the same.
  if (transcripts.failure() != 0)
    return report_failure(
        failure_text("standard output", "", transcripts.failure()));
  return progress.failed() ? 1 : 0;
}
