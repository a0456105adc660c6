// How the program gives up. The platform seam and the small calls on it
// tell a failure the system's way, -1 or false with errno (a stream buffer,
// which no errno outlives, keeps its first one); where the file is known it
// becomes a Stop, thrown with its message whole and turned into one line on
// standard error at the top.
#ifndef VALDOREN_IO_ERRORS_H
#define VALDOREN_IO_ERRORS_H

#include <exception>
#include <stdexcept>
#include <string>

// A run that cannot go on. The message names the file and what is wrong;
// the run ends with status 1. It exists so that the code that finds a
// failure words it where it knows the file, and nothing between that code
// and the top has to pass it up by hand.
class Stop : public std::runtime_error {
public:
  explicit Stop(const std::string &message) : std::runtime_error(message) {}
};

// A Stop for want of memory, which a run beside fewer others may not meet.
class OutOfMemory : public Stop {
public:
  using Stop::Stop;
};

// A fault in what a reader was given: a module's bytes, an ISO 8211
// record's structure, the command line's words. The reader that finds it
// says what is wrong; the code that called it knows the file (or that it
// was the command line) and turns it into a Stop or a usage message. Apart
// from Stop because that caller words it (a usage message ends with status
// 2, the cell reader tells a field too long in its own words): a Stop would
// already be worded.
class Fault : public std::runtime_error {
public:
  enum Kind {
    Ended,   // the input ends before the field does
    TooLong, // a field longer than its reader takes
    Format,  // an ISO 8211 record or description that cannot be read
    Usage,   // a command line that cannot be run
  };
  Fault(Kind kind, const std::string &what)
      : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// Stops the run with "FILE: WHAT" (just WHAT when no file is named).
[[noreturn]] void fatal(const std::string &file, const std::string &what);
// The same, as an OutOfMemory.
[[noreturn]] void fatal_no_memory(const std::string &file,
                                  const std::string &what);

// How every failure with a reason from the system is told, the one place
// that turns an errno into words: "NAME: WHAT: REASON", the reason
// strerror's for `error`. An empty NAME or WHAT is left out with its colon.
std::string failure_text(const std::string &name, const std::string &what,
                         int error);
// Stops the run with failure_text(name, what, error).
[[noreturn]] void fatal(const std::string &name, const std::string &what,
                        int error);

// `text` as it may go to a terminal: control characters, and bytes that are
// no part of a UTF-8 character, as \xHH. Names and fields read from files
// and archives pass through it, so that none can move the cursor, clear the
// screen or forge a line.
std::string printable(const std::string &text);

// Reports a run that ended by an exception as "valdoren: WHAT" on standard
// error and returns the exit status, 1. An allocation that failed outside
// the rasters' own check says so in words.
int report_failure(const std::exception &failure);
// The same for a failure told as `message`, where no exception carries it.
int report_failure(const std::string &message);

#endif
