// What the tests share: running the built program, scratch folders, files.
#ifndef VALDOREN_TEST_HARNESS_H
#define VALDOREN_TEST_HARNESS_H

#include <string>
#include <vector>

struct RunResult {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  double seconds = 0;
  std::string out;
  std::string err;
};

// Runs the built program with arguments, feeding `input` on a pipe as its
// standard input (closed at its end); kills it after `timeout` seconds.
RunResult run_valdoren(const std::vector<std::string> &args,
                       const std::string &input, double timeout = 10);

// Runs any program the same way.
RunResult run_program(const std::string &program,
                      const std::vector<std::string> &args,
                      const std::string &input, double timeout = 10);

// A fresh scratch folder, removed with everything in it when it goes.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file in the folder and returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;
  // Makes a symbolic link in the folder to `target` and returns its path:
  // the dialogue takes names of at most 39 characters.
  std::string link(const std::string &name, const std::string &target) const;

private:
  std::string path_;
};

std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// The real transfer's modules.
std::string real_ldef();
std::string real_cel0();

// The bundled sample's modules.
std::string sample_ldef();
std::string sample_cel0();

// The dialogue's texts, for building expected transcripts.
namespace dialogue {
extern const char banner[];
std::string ldef_prompt();
std::string cel0_prompt();
std::string output_prompt();
std::string cannot_open(const std::string &name);
std::string closing();
} // namespace dialogue

#endif
