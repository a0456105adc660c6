#include "driver/cli.h"

#include "console/console.h"
#include "valdoren.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VALDOREN_VERSION
#define VALDOREN_VERSION "unknown"
#endif

namespace {

const char usage_text[] =
    "usage: valdoren [OPTIONS] LDEF CEL0 OUTPUT.tga\n"
    "       valdoren [OPTIONS] TRANSFER OUTPUT.tga\n"
    "       valdoren            (no arguments: the interactive dialogue)\n";

const char help_text[] =
    "\n"
    "Converts a USGS 7.5-minute SDTS DEM (its LDEF and CEL0 modules) into an\n"
    "8-bit colour-mapped gray TGA image, without prompts or key waits.\n"
    "TRANSFER is the transfer's folder or any of its modules (such as\n"
    "xxxxCATD.DDF): the LDEF and CEL0 modules are found beside it by the\n"
    "four-character prefix, in any letter case. The image is written to a\n"
    "temporary file beside OUTPUT.tga and renamed over it only when complete.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "  -v, --verbose  show the dialogue's diagnostic lines on standard output\n"
    "  --             end of options: what follows are file names\n"
    "\n"
    "Exit status: 0 done, 1 an input or the output failed (one line on\n"
    "standard error), 2 the command line is wrong.\n"
    "See valdoren(1).\n";

struct UsageError {
  std::string message;
};

struct Arguments {
  bool help = false;
  bool version = false;
  bool verbose = false;
  std::vector<std::string> files;
};

// Options may stand anywhere before "--"; a lone "-" is a file name.
Arguments parse(int argc, char **argv) {
  Arguments a;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty())
        throw UsageError{"an empty file name"};
      a.files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "-v" || arg == "--verbose") {
      a.verbose = true;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  return a;
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string join(const std::string &folder, const std::string &name) {
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// The folder part of a path, "" when the path has none.
std::string folder_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos)
    return "";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> folder_names(const std::string &folder,
                                      const std::string &shown) {
  DIR *d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d)
    fatal(shown,
          std::string("cannot read the folder: ") + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(d))
    names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A transfer's module: four characters of prefix, then e.g. "LDEF.DDF".
bool is_module(const std::string &name, const std::string &kind) {
  return name.size() == 12 && lower(name.substr(4)) == kind;
}

std::string listed(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names)
    s += (s.empty() ? "" : ", ") + n;
  return s;
}

// The one module of a kind with the given prefix (lower case), or a stop.
std::string only_module(const std::vector<std::string> &names,
                        const std::string &prefix, const std::string &kind,
                        const std::string &label, const std::string &shown,
                        const std::string &wanted) {
  std::vector<std::string> found;
  for (const std::string &n : names)
    if (is_module(n, kind) && lower(n.substr(0, 4)) == prefix)
      found.push_back(n);
  if (found.empty())
    fatal(shown, "no " + label + " module " + wanted + " (in any letter case)");
  if (found.size() > 1)
    fatal(shown, "more than one " + label + " module: " + listed(found));
  return found[0];
}

// Finds the LDEF and CEL0 modules of the transfer that TRANSFER names.
BatchJob find_transfer(const std::string &transfer) {
  struct stat info;
  if (::stat(transfer.c_str(), &info) != 0)
    fatal(transfer, std::strerror(errno));
  std::string folder;
  std::string prefix; // as written; empty: whatever the folder holds
  if (S_ISDIR(info.st_mode)) {
    folder = transfer;
  } else {
    folder = folder_of(transfer);
    const std::string name = name_of(transfer);
    if (name.size() != 12 || lower(name.substr(8)) != ".ddf")
      fatal(transfer,
            "not a module of an SDTS transfer (a name like xxxxCATD.DDF)");
    prefix = name.substr(0, 4);
  }
  const std::vector<std::string> names = folder_names(folder, transfer);

  if (prefix.empty()) {
    std::vector<std::string> prefixes;
    for (const std::string &n : names)
      if (is_module(n, "ldef.ddf")) {
        bool seen = false;
        for (const std::string &p : prefixes)
          seen = seen || lower(p) == lower(n.substr(0, 4));
        if (!seen)
          prefixes.push_back(n.substr(0, 4));
      }
    if (prefixes.empty())
      fatal(transfer, "no LDEF module xxxxLDEF.DDF (in any letter case)");
    if (prefixes.size() > 1)
      fatal(transfer, "more than one transfer (" + listed(prefixes) +
                          "): name one of its modules");
    prefix = prefixes[0];
  }
  const std::string key = lower(prefix);
  BatchJob job;
  job.ldef = join(folder, only_module(names, key, "ldef.ddf", "LDEF", transfer,
                                      prefix + "LDEF.DDF"));
  job.cel0 = join(folder, only_module(names, key, "cel0.ddf", "CEL0", transfer,
                                      prefix + "CEL0.DDF"));
  return job;
}

// The temporary image, removed if a signal ends the run before the rename.
const char *volatile pending_temporary = nullptr;
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void remove_temporary_and_die(int sig) {
  if (const char *path = pending_temporary)
    ::unlink(path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The output as the command line writes it: into a temporary file in the
// target's folder, renamed over the target only once the image is complete,
// so a failed run leaves an existing file as it was. A target that is no
// plain file (a device, a FIFO) cannot be replaced and is written directly.
class SafeOutput {
public:
  explicit SafeOutput(const std::string &target) : target_(target) {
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
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    } else {
      fatal(target, std::strerror(errno));
    }
    final_ = final_path;

    std::string pattern = join(folder_of(final_path), ".valdoren-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
      fatal(target, std::string("cannot create a temporary file beside it: ") +
                        std::strerror(errno));
    writes_ = name.data();
    pending_temporary = writes_.c_str();
    // mkstemp makes it 0600; the image gets the target's permissions.
    if (::fchmod(fd_, mode) != 0) {
      const int reason = errno;
      ::close(fd_);
      ::unlink(writes_.c_str());
      pending_temporary = nullptr;
      fatal(target, std::string("cannot set the permissions of the image: ") +
                        std::strerror(reason));
    }
  }

  ~SafeOutput() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!final_.empty() && !committed_)
      ::unlink(writes_.c_str());
    pending_temporary = nullptr;
  }

  SafeOutput(const SafeOutput &) = delete;
  SafeOutput &operator=(const SafeOutput &) = delete;

  // The file the converter writes.
  const std::string &path() const { return writes_; }
  // Whether that is the temporary, new and empty, and not the target itself.
  bool temporary() const { return !final_.empty(); }

  // Puts the finished image in place of the target.
  void commit() {
    if (final_.empty())
      return;
    // No fsync: like other image tools, the image reaches the disk as any
    // file does; what the rename guards is that a failed run never stands
    // in place of the old image.
    ::close(fd_);
    fd_ = -1;
    if (::rename(writes_.c_str(), final_.c_str()) != 0)
      fatal(target_, std::string("cannot replace: ") + std::strerror(errno));
    committed_ = true;
    pending_temporary = nullptr;
  }

private:
  std::string target_; // as given, for messages
  std::string final_;  // the path renamed over; empty when written directly
  std::string writes_;
  int fd_ = -1;
  bool committed_ = false;
};

// An image written over one of its own modules would destroy the input.
void refuse_overwriting_input(const BatchJob &job) {
  struct stat out;
  if (::stat(job.shown.c_str(), &out) != 0)
    return;
  const std::pair<const std::string *, const char *> inputs[] = {
      {&job.ldef, "the LDEF module"}, {&job.cel0, "the CEL0 module"}};
  for (const auto &input : inputs) {
    struct stat in;
    if (::stat(input.first->c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      fatal(job.shown,
            std::string("is ") + input.second + "; an image would destroy it");
  }
}

void convert(const Arguments &a) {
  BatchJob job;
  if (a.files.size() == 3) {
    job.ldef = a.files[0];
    job.cel0 = a.files[1];
  } else {
    job = find_transfer(a.files[0]);
  }
  job.shown = a.files.back();
  refuse_overwriting_input(job);

  for (int sig : cleanup_signals)
    if (std::signal(sig, SIG_IGN) != SIG_IGN)
      std::signal(sig, remove_temporary_and_die);
  SafeOutput output(job.shown);
  job.output = output.path();
  job.fresh_output = output.temporary();
  QuietConsole console(a.verbose);
  try {
    valdoren converter(console, job);
  } catch (...) {
    console.flush();
    throw;
  }
  console.flush();
  output.commit();
}

int usage_error(const std::string &message) {
  std::fprintf(stderr, "valdoren: %s\n%sTry 'valdoren --help'.\n",
               message.c_str(), usage_text);
  return 2;
}

int print(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "valdoren: standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

} // namespace

int run_command_line(int argc, char **argv) {
  Arguments a;
  try {
    a = parse(argc, argv);
  } catch (const UsageError &e) {
    return usage_error(e.message);
  }
  if (a.help)
    return print(std::string(usage_text) + help_text);
  if (a.version)
    return print("valdoren " VALDOREN_VERSION "\n");
  if (a.files.size() != 2 && a.files.size() != 3)
    return usage_error(a.files.empty()
                           ? "no files given"
                           : "wrong number of files (" +
                                 std::to_string(a.files.size()) + ")");
  try {
    convert(a);
  } catch (const std::exception &failure) {
    return report_failure(failure);
  }
  return 0;
}
