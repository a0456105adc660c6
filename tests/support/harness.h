// What the tests share: running the built program, scratch folders, files.
#ifndef VALDOREN_TEST_HARNESS_H
#define VALDOREN_TEST_HARNESS_H

#include "sanitizers.h"
#include "scratch.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

struct RunResult {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  double seconds = 0;
  std::string out;
  std::string err;
};

// Running programs is Unix's here (fork, pipes, limits); a Windows build
// of the tests has the rest.
#ifndef _WIN32
// What a run's process gets besides its arguments and input, set in the
// child alone: the test process keeps its own limits and signals.
struct RunLimits {
  rlim_t file_size = RLIM_INFINITY;     // bytes any file it writes may hold
  rlim_t address_space = RLIM_INFINITY; // bytes of virtual memory
  rlim_t data = RLIM_INFINITY;          // bytes of data (ulimit -d)
  bool ignore_sigxfsz = false; // so that a write past the size fails instead
};

// Runs the built program with arguments, feeding `input` on a pipe as its
// standard input (closed at its end); kills it after `timeout` seconds. The
// time measured is the child's alone, from its start to its end.
RunResult run_valdoren(const std::vector<std::string> &args,
                       const std::string &input, double timeout = 10,
                       const RunLimits &limits = {});

// Runs any program the same way; one built for the machine the program is
// built for runs under its emulator where the tests run under one.
RunResult run_program(const std::string &program,
                      const std::vector<std::string> &args,
                      const std::string &input, double timeout = 10,
                      const RunLimits &limits = {});

// Starts a program that the test watches while it runs, and stops or waits
// for itself: `input` written to its standard input, which is then closed,
// its output going nowhere, the signals a shell leaves at their defaults,
// no core file (a SIGXCPU would leave one in the folder). A program built
// for the emulator's machine runs under it, as run_program has it. Returns
// its process.
pid_t start_program(const std::string &program,
                    const std::vector<std::string> &args,
                    const std::string &input = "");
// Waits for a started program to end; its wait status.
int wait_for(pid_t pid);

// Whether the tests run under a user-mode emulator (qemu, for a build for
// another machine). The process is then the emulator's too: its memory,
// system calls and signal handling are not the program's alone. The tests
// start the program as VALDOREN_EXE, under emulation a script that execs
// the build's program, VALDOREN_BINARY, under the emulator.
bool emulated();

// A bound on a run's time given in seconds as here: under emulation, where
// every instruction is translated before it runs, fifty times as long.
double time_bound(double seconds);

// The path of a program on PATH, or "" when there is none.
std::string find_program(const std::string &name);

// Whether a tool of others' making that a check uses (netpbm's tgatoppm,
// mandoc) is at hand. CI installs them and sets VALDOREN_REQUIRE_TOOLS, so
// there a missing one fails the test; elsewhere the test is marked skipped
// and the caller returns, leaving the check out.
bool outside_tool(const std::string &name);

// Whether the built program can be run as user nobody here (root, with
// setpriv); false, the test marked skipped, when it cannot.
bool can_run_as_nobody();
// The built program run as user nobody, with `args`.
RunResult run_as_nobody(const std::vector<std::string> &args);

#endif

// The lines of a text, without their line ends; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string &text);

// Sets an environment variable for the runs of one test.
#ifndef _WIN32
struct ScopedEnv {
  const char *name;
  ScopedEnv(const char *n, const char *value) : name(n) {
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() { ::unsetenv(name); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
};
#endif

// A run's arguments as "[a] [b] ", for the trace of a table's case.
std::string bracketed(const std::vector<std::string> &args);
#ifndef _WIN32
// A run refused as a wrong command line: status 2 and the usage on
// standard error.
void expect_usage_error(const RunResult &r);
#endif

std::string read_file(const std::string &path);
// The text between `from` and the next `to` in `text`, white space dropped
// ("(no FROM)" when `from` is not there): a part of a report such as
// gdalinfo's, to compare with another's.
std::string text_between(const std::string &text, const std::string &from,
                         const std::string &to);
bool file_exists(const std::string &path);
// The names in a folder, "." and ".." left out.
std::set<std::string> names_in(const std::string &folder);

// Runs the test's own process in another folder while it lives, for names
// given relative to it.
class InFolder {
public:
  explicit InFolder(const std::string &folder);
  ~InFolder();
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

private:
  std::string old_;
};

// The real transfer's modules.
std::string real_ldef();
std::string real_cel0();

// The bundled sample's modules.
std::string sample_ldef();
std::string sample_cel0();
#ifndef _WIN32
// The sample's image, as the command line writes it.
std::string sample_image();
#endif

// Short names for the sample's modules (links "l" and "c") and an image
// ("o.tga") in a scratch folder of their own, for typing at the prompts.
struct SampleDir {
  ScratchDir dir;
  std::string ldef = dir.link("l", sample_ldef());
  std::string cel0 = dir.link("c", sample_cel0());
  std::string out = dir.file("o.tga");
};

// The dialogue's texts, for building expected transcripts.
namespace dialogue {
extern const char banner[];
std::string ldef_prompt();
std::string cel0_prompt();
std::string output_prompt();
std::string cannot_open(const std::string &name);
std::string closing();
// What a user types for a whole run: a key, the three names, a key.
std::string answers(const std::string &ldef, const std::string &cel0,
                    const std::string &out);
} // namespace dialogue

#endif
