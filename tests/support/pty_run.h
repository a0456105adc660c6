// The program on a pseudo-terminal, as a user at a keyboard has it: what it
// shows, keys typed to it, the terminal's settings before and after.
#ifndef VALDOREN_TEST_PTY_RUN_H
#define VALDOREN_TEST_PTY_RUN_H

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

// The program on the slave side of a fresh pseudo-terminal, in a session of
// its own. The test keeps the slave open too, so the terminal's settings stay
// readable after the program has gone.
class PtyRun {
public:
  struct Options {
    void (*settings)(termios &) = nullptr; // adjusts the terminal first
    bool held = false; // the program starts only on release()
    // Run the program as a job under a small stand-in shell, in a process
    // group of its own in the foreground, so that it can be stopped (a
    // session leader's own group is orphaned and ignores stop signals).
    bool as_job = false;
    int ignored = 0;               // a signal the program inherits as ignored
    std::vector<std::string> args; // none: the dialogue
  };

  PtyRun() : PtyRun(Options{}) {}
  explicit PtyRun(const Options &options);
  ~PtyRun();
  PtyRun(const PtyRun &) = delete;
  PtyRun &operator=(const PtyRun &) = delete;

  // Lets a held program start.
  void release();

  // The program itself (under the stand-in shell when run as a job).
  pid_t pid() const { return program_; }
  const std::string &output() const { return out_; }
  const termios &settings_before() const { return before_; }
  // The terminal's settings now, or as the program left them once it has
  // ended.
  termios settings() const;

  // Reads what the terminal shows until `text` has appeared (after what was
  // seen before this call) or the time is up.
  bool read_until(const std::string &text, double seconds = patience);

  // Waits until the program has the terminal in (or out of) key-wait mode:
  // no line editing, no echo.
  bool wait_for_key_mode(bool on, double seconds = patience);

  void type(const std::string &keys);

  // Waits for the program to end and collects the rest of its output.
  // Returns the wait status, or -1 when it did not end in time.
  int finish(double seconds = patience);

  // Waits until no signal is pending for the program: each one sent has
  // been handled or dropped by the time this returns true.
  bool wait_signals_taken(double seconds = patience);

  // Waits until the program is stopped (true) or running (false), as its
  // process state shows.
  bool wait_stopped(bool stopped, double seconds = patience);

private:
  // Takes in the terminal's output until `done` holds or the time is up.
  template <typename Done> bool pump_until(double seconds, int ms, Done done);

  // Takes in what the terminal shows, waiting at most `ms` milliseconds for
  // it; false when nothing came.
  bool pump(int ms);

  // The stand-in shell: starts the program in a process group of its own,
  // hands it the terminal and ends as it does.
  [[noreturn]] static void run_as_job(int report);

  // How long to wait for what the program should do at once: a bound for a
  // hang, generous for a loaded machine and a sanitizer build.
  static constexpr double patience = 20;

  int master_ = -1, slave_ = -1, gate_ = -1, report_ = -1;
  pid_t pid_ = -1, program_ = -1;
  termios before_{}, after_{};
  std::string out_;
  std::size_t seen_ = 0;
  bool exited_ = false;
  int status_ = 0;
};

#endif
