/*
 * Runs programs as child processes and collects what they print, and supplies the paths, texts and
 * small file helpers that expected results are built from. run_program is the centre: it makes
 * three pipes, forks, and moves input and output in one poll loop until both outputs close or time
 * runs out; run_valdoren, run_as_nobody and sample_image go through it. start_program builds its
 * command line the same way but does not wait, so its process needs a later wait_for. Both set
 * SIGPIPE to ignored in the test process and leave it so.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/wait.h>
#endif

#ifndef _WIN32
RunResult run_valdoren(const std::vector<std::string> &args,
                       const std::string &input, double timeout,
                       const RunLimits &limits) {
  return run_program(VALDOREN_EXE, args, input, timeout, limits);
}

namespace {

// A pipe whose ends lie above the standard descriptors and close on exec: a
// test process started without standard input (or output) would otherwise
// get descriptor 0 back from pipe() and lose it in the child's dup2 dance.
void make_pipe(int fds[2]) {
  int raw[2];
  if (::pipe(raw) != 0)
    throw std::runtime_error("pipe failed");
  for (int k = 0; k < 2; ++k) {
    // The copy takes the lowest free descriptor from 3 up. Close on exec matters too: a child that
    // kept the write end of its own input open would never see that input end. dup2 clears the
    // flag on its copy, so descriptors 0 to 2 stay open in the program.
    fds[k] = ::fcntl(raw[k], F_DUPFD_CLOEXEC, 3);
    ::close(raw[k]);
    if (fds[k] < 0)
      throw std::runtime_error("cannot move a pipe above descriptor 2");
  }
}

// The first bytes of an ELF file: its class, byte order and machine, or ""
// for anything else.
std::string elf_kind(const std::string &path) {
  static const char magic[4] = {'\x7f', 'E', 'L', 'F'};
  std::ifstream f(path, std::ios::binary);
  char head[20] = {};
  if (!f.read(head, sizeof head) || std::memcmp(head, magic, 4) != 0)
    return "";
  // Class and byte order are bytes 4 and 5, the machine bytes 18 and 19. The lengths are given
  // because these bytes may be zero, which would end a C string early.
  return std::string(head + 4, 2) + std::string(head + 18, 2);
}

// Whether `program` is built for the machine the emulator runs.
bool for_the_emulator(const std::string &program) {
  if (!emulated())
    return false;
  static const std::string ours = elf_kind(VALDOREN_BINARY);
  // Without the empty check, two files that are not ELF would compare equal. A script gives "" and
  // is therefore started directly.
  return !ours.empty() && elf_kind(program) == ours;
}

// Called in the child between fork and exec, so a failure ends the child with _exit instead of
// throwing into a copy of the test process. RLIM_INFINITY means the inherited limit is left alone,
// not raised.
void set_limit(int resource, rlim_t bytes) {
  if (bytes == RLIM_INFINITY)
    return;
  const rlimit limit = {bytes, bytes};
  if (::setrlimit(resource, &limit) != 0)
    ::_exit(126);
}

// The command line that runs `program` with `args`: under the emulator
// when it is built for the emulator's machine.
std::vector<std::string> command_line(const std::string &program,
                                      const std::vector<std::string> &args) {
  std::vector<std::string> line;
  if (for_the_emulator(program))
    line.push_back(VALDOREN_EMULATOR);
  line.push_back(program);
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// The pointers lead into the strings of `line`, which must outlive the result and stay unchanged
// until execv. Callers build both before fork, so the child need not allocate. execv finds the end
// of the list by the null pointer.
std::vector<char *> argv_of(std::vector<std::string> &line) {
  std::vector<char *> argv;
  for (std::string &a : line)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

} // namespace

pid_t start_program(const std::string &program,
                    const std::vector<std::string> &args,
                    const std::string &input) {
  int in[2];
  make_pipe(in);
  std::vector<std::string> line = command_line(program, args);
  const std::vector<char *> argv = argv_of(line);
  // Writing to a child that has already ended would otherwise kill the test process; ignored, the
  // signal becomes a failed write that is reported below.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // A signal that is ignored stays ignored through execv, so SIGPIPE, ignored just above, and
    // whatever the test runner was started with must be put back here.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU})
      signal(sig, SIG_DFL);
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execv(argv[0], argv.data());
    // Reached only when execv fails. 127 is the shell's status for a command not found, and _exit
    // skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  // With the parent's read end gone, a write to a dead child fails instead of waiting for a reader
  // that will not come.
  close(in[0]);
  // This pipe still blocks, so input larger than the pipe can hold makes the call wait until the
  // child reads.
  if (write(in[1], input.data(), input.size()) !=
      static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "the input did not all go in";
  close(in[1]);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal handled in the test process can interrupt the wait, which is then simply repeated.
  // The result is the raw status, to be read with WIFEXITED, WTERMSIG and the like.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

RunResult run_program(const std::string &program,
                      const std::vector<std::string> &args,
                      const std::string &input, double timeout,
                      const RunLimits &limits) {
  // Element 0 is the read end and 1 the write end: the child uses in[0], out[1] and err[1], the
  // parent the other three.
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  std::vector<std::string> line = command_line(program, args);
  const std::vector<char *> argv = argv_of(line);
  // The test process ignores SIGPIPE for its writes to the child; the child
  // starts with it at its default, as from a shell.
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    signal(SIGPIPE, SIG_DFL);
    // The ignored state passes through execv, which is how this choice reaches the program; a
    // write past the limit then fails with EFBIG.
    signal(SIGXFSZ, limits.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    set_limit(RLIMIT_FSIZE, limits.file_size);
    set_limit(RLIMIT_AS, limits.address_space);
    set_limit(RLIMIT_DATA, limits.data);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends: while it held out[1] or err[1] itself, the reads below
  // would never reach end of file and each run would last until its timeout.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A blocking write of long input could wait on a child that is itself waiting for its full
  // output pipe to be emptied. Now a write takes what fits and the loop goes on to read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t fed = 0;
  bool in_open = true;
  if (input.empty()) {
    close(in[1]);
    in_open = false;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Unsent input does not keep the loop going, so a child may end without reading all of it.
  while (out_open || err_open) {
    const double left = timeout - std::chrono::duration<double>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
    // What was read before the deadline stays in the result, and the killed child is still waited
    // for below.
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    int io = -1, oo = -1, eo = -1;
    if (in_open) {
      fds[n] = {in[1], POLLOUT, 0};
      io = n++;
    }
    if (out_open) {
      fds[n] = {out[0], POLLIN, 0};
      oo = n++;
    }
    if (err_open) {
      fds[n] = {err[0], POLLIN, 0};
      eo = n++;
    }
    // The cast drops fractions, so 0.0004 s left would give 0 ms and a loop that spins; adding 1
    // makes it wait 1 ms.
    int r =
        poll(fds, static_cast<nfds_t>(n), static_cast<int>(left * 1000) + 1);
    if (r < 0 && errno == EINTR)
      continue;
    if (io >= 0 && fds[io].revents) {
      ssize_t w = write(in[1], input.data() + fed, input.size() - fed);
      if (w > 0)
        fed += static_cast<std::size_t>(w);
      // An error such as EPIPE means the child has closed its input. Counting the rest as sent
      // closes the pipe; left open, it would make poll return at once each time.
      if (w < 0 && errno != EAGAIN)
        fed = input.size();
      if (fed == input.size()) {
        close(in[1]);
        in_open = false;
      }
    }
    if (oo >= 0 && fds[oo].revents) {
      // A hangup sets revents as well. Bytes still in the pipe are read first, then read returns 0
      // and the stream counts as closed.
      ssize_t got = read(out[0], buf, sizeof buf);
      if (got > 0)
        result.out.append(buf, static_cast<std::size_t>(got));
      else {
        out_open = false;
      }
    }
    if (eo >= 0 && fds[eo].revents) {
      ssize_t got = read(err[0], buf, sizeof buf);
      if (got > 0)
        result.err.append(buf, static_cast<std::size_t>(got));
      else {
        err_open = false;
      }
    }
  }
  if (in_open)
    close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // 126 or 127 can also come from the child branch above, when a limit or execv failed before the
  // program ran. After a signal, status keeps its -1.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

bool emulated() { return VALDOREN_EMULATOR[0] != '\0'; }

double time_bound(double seconds) {
  return emulated() ? 50 * seconds : seconds;
}
#endif

// A file that cannot be opened gives "", the same as an empty one; use file_exists where the
// difference matters. Binary mode keeps image bytes as they are.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string text_between(const std::string &text, const std::string &from,
                         const std::string &to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos)
    return "(no " + from + ")";
  // When `to` is not found, end is npos and the count exceeds what is left, so substr takes the
  // rest of the text. From "Size is 343, 471\n", with "is" and a line end as marks, comes
  // "343,471"; tabs would stay.
  const std::size_t end = text.find(to, at + from.size());
  std::string part;
  for (char c : text.substr(at + from.size(), end - at - from.size()))
    if (c != ' ' && c != '\n')
      part += c;
  return part;
}

std::string bracketed(const std::vector<std::string> &args) {
  std::string shown;
  for (const std::string &a : args)
    shown += "[" + a + "] ";
  return shown;
}

#ifndef _WIN32
void expect_usage_error(const RunResult &r) {
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: valdoren"), std::string::npos) << r.err;
}
#endif

// True for a folder too. stat follows links, so a link whose target is gone counts as not there.
bool file_exists(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A folder that cannot be opened gives an empty set, like one with nothing in it.
std::set<std::string> names_in(const std::string &folder) {
  std::set<std::string> names;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

#ifndef _WIN32
// The first match in PATH order wins. Empty entries, which a shell takes as the current folder,
// are passed over.
std::string find_program(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return {};
}
#endif

InFolder::InFolder(const std::string &folder) {
  // Given a null buffer, getcwd allocates one of the right size, which is why it is freed once
  // copied.
  char *here = ::getcwd(nullptr, 0);
  if (!here)
    throw std::runtime_error("cannot tell the current folder");
  old_ = here;
  std::free(here);
  if (::chdir(folder.c_str()) != 0)
    throw std::runtime_error("cannot enter " + folder);
}

// A destructor must not throw, so a failed return is recorded as a test failure. The current
// folder belongs to the whole process, so threads running meanwhile see the change too.
InFolder::~InFolder() {
  if (::chdir(old_.c_str()) != 0)
    ADD_FAILURE() << "cannot return to " << old_;
}

std::string real_ldef() {
  return std::string(VALDOREN_DATA_DIR) + "/8821LDEF.DDF";
}
std::string real_cel0() {
  return std::string(VALDOREN_DATA_DIR) + "/8821CEL0.DDF";
}
std::string sample_ldef() {
  return std::string(VALDOREN_SOURCE_DIR) + "/samples/0042LDEF.DDF";
}
std::string sample_cel0() {
  return std::string(VALDOREN_SOURCE_DIR) + "/samples/0042CEL0.DDF";
}

#ifndef _WIN32
std::string sample_image() {
  ScratchDir dir;
  const std::string out = dir.file("s.tga");
  RunResult r = run_valdoren({sample_ldef(), sample_cel0(), out}, "");
  // ADD_FAILURE does not stop the function; after a failed run the caller still gets whatever the
  // file holds, or "" if there is none.
  if (r.status != 0)
    ADD_FAILURE() << "sample conversion failed: " << r.err;
  return read_file(out);
}
#endif

namespace dialogue {

// Typed from the dialogue's definition, not taken from the program.
const char banner[] =
    "\t*************************************************\n"
    "\t*                                               *\n"
    "\t*           Welcome to VALDOREN.                *\n"
    "\t*                                               *\n"
    "\t*                                               *\n"
    "\t*   The program accepts as input 7.5' SDTS DEM  *\n"
    "\t*   files (1:24000 scale) and converts them to  *\n"
    "        *   8-bit TGA files suitable for input to       *\n"
    "        *   many GIS programs.  Input files should      *\n"
    "\t*   be of the form: 'xxxxldef.ddf' and          *\n"
    "        *   'xxxxcel0.ddf'.  These files are            *\n"
    "\t*   two of 18 .ddf files that result after      *\n"
    "        *   downloading and unzipping the               *\n"
    "        *   DTS DEM profile. Follow the prompts         *\n"
    "\t*   to create the TGA file.                     *\n"
    "\t*                                               *\n"
    "\t*   This program was revised 7/15/01 to accept  *\n"
    "\t*   the new SDTS file format.  The program will *\n"
    "\t*   currently handle only the smaller           *\n"
    "\t*   (30m posting) SDTS DEM file. This file      *\n"
    "\t*   should be ~350KB in size.                   *\n"
    "\t*                                               *\n"
    "\t*************************************************\n"
    "\n"
    "  Press any key to continue\n";

std::string ldef_prompt() {
  return "\n\nInput the SDTS ldef.ddf module.\n\n"
         "\nThe correct file will look like 'xxxxldef.ddf'\n"
         "\nNote 'el' not 'one'\n"
         "...where the 'xxxx' part should be four digits.\n"
         "Please type in the complete file name including the directory path\n"
         "for example: c:\\7018ldef.ddf\n\n";
}

std::string cel0_prompt() {
  return "\n\nInput the SDTS cel0.ddf module.\n\n"
         "\nThe correct file will look like 'xxxxcel0.ddf'\n"
         "\nNote 'zero' not 'oh'\n"
         "...where the 'xxxx' part should be four digits.\n"
         "Please type in the complete file name including the directory path\n"
         "for example: c:\\7018cel0.ddf\n\n";
}

std::string output_prompt() {
  return "\n\nInput the name of the output TGA file\n\n"
         "Please type in the complete file name including the directory path\n"
         "for example: a:\\outfile.tga\n\n";
}

std::string cannot_open(const std::string &name) {
  return "**Cannot open" + name + "**\nPlease try again.\n\n";
}

std::string closing() { return "\nPress any key to continue\n\nDone\n"; }

std::string answers(const std::string &ldef, const std::string &cel0,
                    const std::string &out) {
  // The first key has no line end after it, since that would be left over as input for the first
  // name. Names l, c and o.tga give "kl\nc\no.tga\nk".
  return "k" + ldef + "\n" + cel0 + "\n" + out + "\nk";
}

} // namespace dialogue

#ifndef _WIN32
bool outside_tool(const std::string &name) {
  if (!find_program(name).empty())
    return true;
  // A skip marks the whole test skipped in the summary, though what ran
  // before it still counts: a failure there still fails the test.
  if (std::getenv("VALDOREN_REQUIRE_TOOLS"))
    ADD_FAILURE() << name << " is not installed";
  else
    [&] {
      // GTEST_SKIP returns from the function it stands in with no value, which a bool function
      // cannot do. Inside the lambda it only marks the test, and the false below tells the caller
      // to leave.
      GTEST_SKIP() << name << " is not installed: its check is left out";
    }();
  return false;
}

// Asking about root first means an ordinary user gets a skip even where VALDOREN_REQUIRE_TOOLS
// turns a missing setpriv into a failure.
bool can_run_as_nobody() {
  if (geteuid() != 0) {
    [] { GTEST_SKIP() << "needs root, to run the program as nobody"; }();
    return false;
  }
  return outside_tool("setpriv");
}

// Call can_run_as_nobody first, as the path of setpriv is not checked here. setpriv replaces
// itself with the program, so status and output are the program's own; clearing the groups drops
// those inherited from root.
RunResult run_as_nobody(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups", VALDOREN_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(find_program("setpriv"), all, "");
}
#endif

// "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos;
       from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size())
    lines.push_back(text.substr(from));
  return lines;
}
