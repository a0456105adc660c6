#include "io/safe_output.h"

#include "io/errors.h"
#include "io/platform/platform.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <unistd.h>

namespace {

using platform::FileStatus;

// A name for a new file beside the target: hidden, and unlikely to be taken.
std::string temporary_name(std::mt19937 &random) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string name = ".valdoren-";
  for (int i = 0; i < 6; ++i)
    name += letters[pick(random)];
  return name;
}

// Seeded once for each thread: a random_device opened for every name cost
// a few percent of a catalogue's time.
std::mt19937 &name_generator() {
  thread_local std::mt19937 random(std::random_device{}());
  return random;
}

constexpr int names_tried = 100;

const char *swapped_message() {
  return "the new file was replaced by someone else before it was put in "
         "place";
}

// Makes a new file under a fresh name in `folder`; mkstemp cannot be given
// a folder by descriptor. Made only where nothing stands: the name is ours
// alone.
int create_named(int folder, std::string &name) {
  std::mt19937 &random = name_generator();
  for (int i = 0; i < names_tried; ++i) {
    name = temporary_name(random);
    const int fd = platform::create_new_at(folder, name);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file `fd` a fresh name in `folder`.
bool name_unnamed(int fd, int folder, std::string &name) {
  std::mt19937 &random = name_generator();
  for (int i = 0; i < names_tried; ++i) {
    name = temporary_name(random);
    if (platform::name_unnamed_file(fd, folder, name))
      return true;
    if (errno != EEXIST)
      return false;
  }
  errno = EEXIST;
  return false;
}

} // namespace

SafeOutput::SafeOutput(const std::string &target)
    : target_(target == "-" ? "standard output" : target), shown_(target_) {
  if (target == "-") {
    if (!platform::open_for_writes(STDOUT_FILENO))
      fatal(target_, "is not open for writing");
    fd_ = STDOUT_FILENO;
    return;
  }
  OutputPlace place;
  PlaceFault fault = PlaceFault::file;
  if (!open_output_place(target, 0, place, fault)) {
    if (errno == EISDIR)
      fatal(target, "is a directory");
    if (fault == PlaceFault::folder)
      fatal(target, "cannot reach its folder", errno);
    if (fault == PlaceFault::changed)
      fatal(target, "changed while it was being opened");
    if (errno == ENXIO)
      fatal(target, "cannot write: a FIFO that nobody reads");
    fatal(target, "cannot write", errno);
  }
  if (place.descriptor >= 0) {
    // The descriptor as the shell set it up: its own file and offset.
    if (!platform::descriptor_is_open(place.descriptor))
      fatal(target, "names descriptor " + std::to_string(place.descriptor) +
                        ", which is not open");
    if (!platform::open_for_writes(place.descriptor))
      fatal(target, "names descriptor " + std::to_string(place.descriptor) +
                        ", which is not open for writing");
    fd_ = place.descriptor;
    return;
  }
  shown_ = place.shown;
  FileStatus info;
  bool replacing = false;
  if (place.file.get() >= 0) {
    if (!platform::status_of(place.file.get(), info))
      fatal(target, "", errno);
    if (info.kind != FileStatus::Kind::regular) {
      // Opened once, as it is: a FIFO's reader sees one writer.
      own_fd_.reset(place.file.release());
      fd_ = own_fd_.get();
      return;
    }
    // The open asked the user's right to write it, which the rename that
    // replaces it would not.
    replacing = true;
  }
  own_folder_.reset(place.folder.release());
  folder_ = own_folder_.get();
  name_ = place.name;
  make_new_file(replacing, info.permissions & 0777);
}

SafeOutput::SafeOutput(int folder, const std::string &name,
                       const std::string &shown)
    : target_(shown), shown_(shown) {
  FileStatus info;
  bool replacing = false;
  if (platform::status_at(folder, name, info)) {
    if (info.kind == FileStatus::Kind::regular) {
      const Descriptor file(platform::open_to_check_writing(folder, name));
      if (file.get() < 0)
        fatal(shown, "cannot write", errno);
      replacing = true;
    } else if (info.kind != FileStatus::Kind::link) {
      fatal(shown, "is no plain file, so it cannot be replaced");
    }
  } else if (errno != ENOENT) {
    fatal(shown, "", errno);
  }
  own_folder_.reset(platform::duplicate(folder));
  if (own_folder_.get() < 0)
    fatal(shown, "", errno);
  folder_ = own_folder_.get();
  name_ = name;
  make_new_file(replacing, info.permissions & 0777);
}

SafeOutput::SafeOutput(int folder, const std::string &name,
                       const std::string &shown, Unlooked)
    : target_(shown), shown_(shown), folder_(folder), name_(name),
      unlooked_(true) {
  make_new_file(false, 0);
}

void SafeOutput::make_new_file(bool replacing, std::uint32_t mode) {
  // Unnamed where the system allows: nothing to swap while it is written,
  // nothing left behind if the run is killed.
  own_fd_.reset(platform::open_unnamed_file(folder_));
  if (own_fd_.get() >= 0) {
    unnamed_ = true;
  } else {
    const Uninterrupted making;
    own_fd_.reset(create_named(folder_, temporary_));
    if (own_fd_.get() < 0)
      fatal(target_,
            errno == EACCES || errno == EPERM || errno == EROFS
                ? "cannot write in its folder"
                : "cannot create a temporary file beside it",
            errno);
    watch_named();
  }
  fd_ = own_fd_.get();
  // A new image gets 0666 less the umask, as any new file; a replaced one
  // keeps the old one's permissions.
  if (replacing && !platform::set_permissions(fd_, mode))
    fatal(target_, "cannot set the permissions of the image", errno);
}

void SafeOutput::watch_named() {
  try {
    removal_.watch(folder_, temporary_, own_fd_.get());
  } catch (...) {
    platform::remove_at(folder_, temporary_);
    throw;
  }
}

void SafeOutput::commit() {
  Placement placement;
  placement.put(*this);
  placement.commit();
}

void SafeOutput::copy_to(const SafeOutput &to) const {
  // An unnamed file is open for reading too; a named one is opened again,
  // and counts only while its name still leads to it.
  Descriptor named;
  int from = fd_;
  if (!unnamed_) {
    named.reset(platform::open_for_reading_at(folder_, temporary_));
    if (named.get() < 0)
      fatal(target_, "cannot read the new file back", errno);
    if (!removal_.still_ours())
      fatal(target_,
            std::string("cannot read the new file back: ") + swapped_message());
    from = named.get();
  }
  std::vector<char> bytes(1 << 16);
  for (std::uint64_t at = 0;;) {
    const ssize_t n = platform::read_at(from, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fatal(target_, "cannot read the new file back", errno);
    if (n == 0)
      return;
    if (!platform::write_all(to.descriptor(), bytes.data(),
                             static_cast<std::size_t>(n), ENOSPC))
      fatal(to.shown(), "cannot write the image", errno);
    at += static_cast<std::uint64_t>(n);
  }
}

namespace {

bool is_file(int folder, const std::string &name, const FileStatus &file) {
  FileStatus at;
  return platform::status_at(folder, name, at) && platform::same_file(at, file);
}

} // namespace

void Placement::put(SafeOutput &output) {
  Step step;
  step.output = &output;
  steps_.push_back(step);
}

void Placement::remove(int folder, const std::string &name,
                       const std::string &shown) {
  steps_.push_back({nullptr, folder, name, shown, false});
}

void Placement::clear_for(int folder, const std::string &name,
                          const std::string &shown) {
  steps_.push_back({nullptr, folder, name, shown, true});
}

void Placement::commit() {
  // No fsync: like other image tools, the image reaches the disk as any
  // file does; what the renames guard is that a failed run never stands
  // in place of the old image, nor an old sidecar beside a new one.
  try {
    for (const Step &step : steps_)
      take(step);
  } catch (...) {
    undo();
    throw;
  }
  finish();
}

bool Placement::commit_unless_taken() {
  try {
    for (const Step &step : steps_)
      if (!step.output)
        take(step);
      else if (!place_unless_taken(*step.output)) {
        undo();
        return false;
      }
  } catch (...) {
    undo();
    throw;
  }
  finish();
  return true;
}

void Placement::finish() {
  for (const Done &done : done_)
    if (!done.aside.empty() && done.kind != Done::renamed)
      platform::remove_at(done.folder, done.aside);
  done_.clear();
  for (const Step &step : steps_)
    if (step.output) {
      step.output->removal_.keep();
      step.output->own_fd_.reset();
      step.output->fd_ = -1;
      step.output->own_folder_.reset();
      step.output->folder_ = -1;
    }
  steps_.clear();
}

void Placement::take(const Step &step) {
  if (step.output) {
    place(*step.output);
    return;
  }
  if (!put_aside(step.folder, step.name, false))
    fatal(step.shown, step.refilled ? "cannot replace" : "cannot remove",
          errno);
}

bool Placement::put_aside(int folder, const std::string &name, bool any_kind) {
  FileStatus at;
  if (!platform::status_at(folder, name, at))
    return errno == ENOENT;
  if (!any_kind && at.kind != FileStatus::Kind::regular)
    return true;
  std::mt19937 &random = name_generator();
  for (int i = 0; i < names_tried; ++i) {
    const std::string aside = temporary_name(random);
    if (platform::rename_unless_taken(folder, name, aside)) {
      done_.push_back({Done::put_aside, folder, name, aside, at});
      return true;
    }
    if (errno == ENOENT)
      return true; // gone meanwhile
    if (errno != EEXIST)
      return false;
  }
  errno = EEXIST;
  return false;
}

void Placement::place(SafeOutput &o) {
  if (!o.replaces())
    return;
  FileStatus ours;
  if (!platform::status_of(o.fd_, ours))
    fatal(o.target_, "cannot put the new file in place", errno);
  const int folder = o.folder_;
  const std::string &name = o.name_;
  if (o.unnamed_) {
    // Where nothing stands, the file gets its name in one step: no other
    // name of it ever exists.
    if (platform::name_unnamed_file(o.fd_, folder, name)) {
      done_.push_back({Done::made, folder, name, "", ours});
      return;
    }
    if (errno != EEXIST)
      fatal(o.target_, "cannot put the new file in place", errno);
    // A link cannot replace a name: the file is named beside it for the
    // instant of the swap.
    const Uninterrupted making;
    if (!name_unnamed(o.fd_, folder, o.temporary_))
      fatal(o.target_, "cannot name the new file", errno);
    o.unnamed_ = false;
    o.watch_named();
  }
  // Whoever may write in the folder may rename a named file aside and put
  // something else under its name; what is put in place must still be ours,
  // and what stands at the target afterwards too.
  if (!o.removal_.still_ours())
    fatal(o.target_, swapped_message());
  const std::string &temporary = o.temporary_;
  Done done{Done::made, folder, name, "", ours};
  bool in_place = false;
  for (int tries = 0; !in_place; ++tries) {
    // Where the system swaps two names in one step, the old file takes the
    // new one's name, ready to come back until the end.
    if (platform::exchange_names(folder, temporary, name)) {
      done = {Done::exchanged, folder, name, temporary, {}};
      in_place = true;
      break;
    }
    const bool swaps = errno != ENOTSUP;
    if (swaps && errno != ENOENT)
      break;
    // Else the old file is first renamed aside under a hidden name of its
    // own, so that it can come back, and the new one takes the free name.
    if (!swaps && !put_aside(folder, name, true))
      break;
    in_place = platform::rename_unless_taken(folder, temporary, name);
    // A file put there meanwhile: again, a few times.
    if (!in_place && (errno != EEXIST || tries >= 3))
      break;
  }
  if (!in_place) {
    // The new file renamed away from under us shows as a file missing.
    if (!o.removal_.still_ours())
      fatal(o.target_, swapped_message());
    fatal(o.target_, "cannot replace", errno);
  }
  o.removal_.keep();
  if (!is_file(folder, name, ours)) {
    // What was swapped in for the new file now stands at the target: it
    // goes, so that nothing planted is left in its place, and what stood
    // there comes back.
    if (done.kind == Done::exchanged &&
        platform::exchange_names(folder, done.aside, name))
      platform::remove_at(folder, done.aside);
    else
      platform::remove_at(folder, name);
    fatal(o.target_, swapped_message());
  }
  done_.push_back(done);
}

bool Placement::place_unless_taken(SafeOutput &o) {
  const int folder = o.folder_;
  const std::string &name = o.name_;
  if (o.unnamed_) {
    // The name is tried first: where nothing stands there, that is all.
    if (platform::name_unnamed_file(o.fd_, folder, name)) {
      done_.push_back({Done::made, folder, name, "", {}, o.fd_});
      return true;
    }
  } else {
    FileStatus ours;
    if (!platform::status_of(o.fd_, ours))
      fatal(o.target_, "cannot put the new file in place", errno);
    if (!o.removal_.still_ours())
      fatal(o.target_, swapped_message());
    if (platform::rename_unless_taken(folder, o.temporary_, name)) {
      if (!is_file(folder, name, ours)) {
        // Swapped before the rename: what was put in for it goes.
        platform::remove_at(folder, name);
        fatal(o.target_, swapped_message());
      }
      // Until every step is taken it keeps its own name to come back to,
      // watched, and its bytes for the output that takes its place.
      done_.push_back({Done::renamed, folder, name, o.temporary_, ours});
      return true;
    }
  }
  if (errno == EEXIST)
    return false;
  fatal(o.target_, "cannot put the new file in place", errno);
}

void Placement::undo() {
  for (auto d = done_.rbegin(); d != done_.rend(); ++d) {
    switch (d->kind) {
    case Done::made:
      if (d->fd >= 0 && !platform::status_of(d->fd, d->file))
        break;
      if (is_file(d->folder, d->name, d->file))
        platform::remove_at(d->folder, d->name);
      break;
    case Done::exchanged:
      if (platform::exchange_names(d->folder, d->aside, d->name))
        platform::remove_at(d->folder, d->aside);
      break;
    case Done::renamed:
      if (is_file(d->folder, d->name, d->file))
        platform::rename_unless_taken(d->folder, d->name, d->aside);
      break;
    case Done::put_aside:
      // Only the file put aside comes back, not one put in its place.
      if (is_file(d->folder, d->aside, d->file))
        platform::rename_unless_taken(d->folder, d->aside, d->name);
      break;
    }
  }
  done_.clear();
}
