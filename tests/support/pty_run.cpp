#include "pty_run.h"

#include "harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

PtyRun::PtyRun(const Options &options) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  if (options.settings) {
    termios t = settings();
    options.settings(t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  // Taken after the adjustment above, so that a test compares the program's leavings with what the
  // program was given.
  before_ = settings();
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The child reads the gate and writes the report; each side closes the ends it does not use, so
  // that a closed pipe reads as an end.
  int gate[2], report[2];
  if (::pipe(gate) != 0 || ::pipe(report) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<char *> argv = {const_cast<char *>(VALDOREN_EXE)};
  for (const std::string &a : options.args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(master_);
    ::close(gate[1]);
    ::close(report[0]);
    // Starts a new session with the slave as its controlling terminal and as standard input,
    // output and error.
    if (::login_tty(slave_) != 0)
      ::_exit(126);
    char go;
    // Blocks until release(). If the gate is closed without a byte, the read gives 0 and the child
    // ends without running the program.
    if (::read(gate[0], &go, 1) != 1)
      ::_exit(126);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // An ignored signal stays ignored across execv, whereas a handler would not survive it.
    if (options.ignored)
      ::signal(options.ignored, SIG_IGN);
    ::close(gate[0]);
    // Does not return: the shell process ends inside it.
    if (options.as_job)
      run_as_job(report[1]);
    ::close(report[1]);
    ::execv(VALDOREN_EXE, argv.data());
    ::_exit(127);
  }
  ::close(gate[0]);
  ::close(report[1]);
  gate_ = gate[1];
  report_ = report[0];
  program_ = pid_;
  if (!options.held)
    release();
}

// A second call does nothing, as the gate is closed by then.
void PtyRun::release() {
  if (gate_ < 0)
    return;
  if (::write(gate_, "g", 1) != 1)
    throw std::runtime_error("cannot start the program");
  ::close(gate_);
  gate_ = -1;
  // The stand-in shell tells which process the program is; without one
  // the report pipe just closes.
  pid_t job;
  // Blocks until the child reports or closes its end, so pid() names the program itself once this
  // returns.
  if (::read(report_, &job, sizeof job) == sizeof job)
    program_ = job;
  ::close(report_);
  report_ = -1;
}
PtyRun::~PtyRun() {
  if (gate_ >= 0)
    ::close(gate_);
  if (report_ >= 0)
    ::close(report_);
  // An unreaped child keeps its process id, so the kill cannot hit a stranger. The job goes first,
  // since killing the shell alone would leave it running.
  if (!exited_) {
    if (program_ != pid_)
      ::kill(program_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(master_);
  if (slave_ >= 0)
    ::close(slave_);
}

termios PtyRun::settings() const {
  if (slave_ < 0)
    return after_;
  termios t;
  if (::tcgetattr(slave_, &t) != 0)
    throw std::runtime_error("tcgetattr failed");
  return t;
}

// Each match moves `seen_` just past itself, so repeated calls find successive texts: in "ab ab" a
// first search for "ab" leaves 2, a second leaves 5. On a timeout it stays where it was.
bool PtyRun::read_until(const std::string &text, double seconds) {
  const std::size_t from = seen_;
  return pump_until(seconds, 20, [&] {
    const std::size_t at = out_.find(text, from);
    if (at == std::string::npos)
      return false;
    seen_ = at + text.size();
    return true;
  });
}

bool PtyRun::wait_for_key_mode(bool on, double seconds) {
  return pump_until(seconds, 10, [&] {
    const termios t = settings();
    // Key mode needs both flags off; with `on` false, either one being set is enough.
    return (!(t.c_lflag & ICANON) && !(t.c_lflag & ECHO)) == on;
  });
}

void PtyRun::type(const std::string &keys) {
  // The master does not block, so a full terminal shows as a short or failed write.
  if (::write(master_, keys.data(), keys.size()) !=
      static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("short write to the terminal");
}

// The output is pumped between the checks, or a program with much to say could block on it and
// never end. Once the child is reaped its status is kept, so a later call returns it without
// waiting again.
int PtyRun::finish(double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!exited_) {
    int status;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = status;
      break;
    }
    if (Clock::now() >= end)
      return -1;
    pump(10);
  }
  if (slave_ >= 0) {
    // What the program wrote last may still be on its way through the
    // terminal. Keep the settings it left, then close the last slave
    // descriptor: the master then yields all that is left, and after it
    // an end (EIO), instead of a guess at how long to wait for it.
    after_ = settings();
    ::close(slave_);
    slave_ = -1;
    while (Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0)
        out_.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        break;
    }
  }
  return status_;
}

bool PtyRun::wait_signals_taken(double seconds) {
  const std::string status = "/proc/" + std::to_string(program_) + "/status";
  return pump_until(seconds, 10, [&] {
    const std::string text = read_file(status);
    if (text.empty())
      return false;
    // Hexadecimal masks of the signals pending for the thread and for the whole process; both must
    // be zero.
    for (const char *field : {"\nSigPnd:", "\nShdPnd:"}) {
      const std::size_t at = text.find(field);
      if (at == std::string::npos ||
          std::strtoull(text.c_str() + at + std::strlen(field), nullptr, 16) !=
              0)
        return false;
    }
    return true;
  });
}

bool PtyRun::wait_stopped(bool stopped, double seconds) {
  const std::string stat = "/proc/" + std::to_string(program_) + "/stat";
  return pump_until(seconds, 10, [&] {
    const std::string line = read_file(stat);
    // The state letter follows the command name in parentheses. The name may hold a parenthesis
    // itself, so the last one counts: in "12 (a) b) T 1" it leads to T.
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() &&
           (line[paren + 2] == 'T') == stopped;
  });
}

template <typename Done>
bool PtyRun::pump_until(double seconds, int ms, Done done) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with no time left.
    if (done())
      return true;
    if (Clock::now() >= end)
      return false;
    pump(ms);
  }
}

bool PtyRun::pump(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0)
    return false;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0)
    return false;
  out_.append(buf, static_cast<std::size_t>(n));
  return true;
}

void PtyRun::run_as_job(int report) {
  const pid_t job = ::fork();
  if (job < 0)
    ::_exit(126);
  if (job == 0) {
    ::close(report);
    // The job takes the terminal itself before it runs, as job-control
    // shells have it do: else a program quicker than this shell's
    // tcsetpgrp would touch the terminal from the background and be
    // stopped by SIGTTOU.
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_IGN);
    if (::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0)
      ::_exit(126);
    ::signal(SIGTTOU, SIG_DFL);
    ::execl(VALDOREN_EXE, VALDOREN_EXE, static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::setpgid(job, job);
  ::signal(SIGTTOU, SIG_IGN);
  ::tcsetpgrp(STDIN_FILENO, job);
  // Sent after the calls that hand over the terminal, so release() returns only when those have
  // been made.
  if (::write(report, &job, sizeof job) != sizeof job)
    ::_exit(126);
  ::close(report);
  int status;
  // Without WUNTRACED a stopped job does not end this wait, so the shell stays while a test stops
  // and continues the program.
  while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  // Dies of the same signal, so that finish() sees the status the program itself would have given.
  // The default action is restored first, as the signal may be ignored here.
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}
