// An image that cannot be written whole: the run says so in one line, ends
// with status 1 and leaves no broken regular file behind.
#include "harness.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A 2 x 3 transfer: its image (792 bytes) stays in the stream's buffer until
// the file is closed, so a failure shows only then.
struct TinyTransfer {
  std::string ldef, cel0;
  explicit TinyTransfer(const ScratchDir &dir) {
    ldef = dir.write("l", sdts_writer::ldef_module(2, 3));
    cel0 = dir.write("c", sdts_writer::cel0_module({{10, 20, 30}, {40, 50, 60}},
                                                   sdts_writer::Layout::AllD));
  }
};

std::string dialogue_input(const std::string &ldef, const std::string &cel0,
                           const std::string &out) {
  return "k" + ldef + "\n" + cel0 + "\n" + out + "\nk";
}

int count(const std::string &s, char c) {
  int n = 0;
  for (char x : s)
    n += x == c;
  return n;
}

// Checks a run that could not write its image named `shown`.
void expect_write_failure(const RunResult &r, const std::string &shown,
                          int rows, int cols) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(count(r.err, '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("valdoren: " + shown + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  // The dialogue stops after the last counts: no closing lines.
  const std::string counts = "nrows is:  " + std::to_string(rows) +
                             "\nncols is:  " + std::to_string(cols) + "\n";
  ASSERT_GE(r.out.size(), counts.size());
  EXPECT_EQ(r.out.substr(r.out.size() - counts.size()), counts);
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
}

// Runs the program with the input in a file and a limit on the size of any
// file it writes; SIGXFSZ is ignored so that the write fails with EFBIG.
RunResult run_with_file_size_limit(const ScratchDir &dir,
                                   const std::string &input, rlim_t limit,
                                   bool ignore_xfsz = true,
                                   const std::vector<std::string> &args = {}) {
  const std::string input_file = dir.write("input", input);
  int out[2], err[2];
  if (pipe(out) || pipe(err))
    throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(input_file.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      close(fd);
    const rlimit size = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
    std::vector<char *> argv{const_cast<char *>(VALDOREN_EXE)};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VALDOREN_EXE, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  RunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *into[2] = {&result.out, &result.err};
  int open_pipes = 2;
  char buf[4096];
  while (open_pipes > 0) {
    const int ready = poll(fds, 2, 60000);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !fds[k].revents)
        continue;
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        into[k]->append(buf, static_cast<std::size_t>(got));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd &p : fds)
    if (p.fd >= 0)
      close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

} // namespace

// /dev/full refuses every byte. The sample's image overflows the stream's
// buffer while the pixels go out; the tiny one fails only when closed. The
// device itself is left where it is.
TEST(WriteFailure, FullDevice) {
  ScratchDir dir;
  const TinyTransfer tiny(dir);
  struct Case {
    const char *name;
    std::string ldef, cel0;
    int rows, cols;
  } cases[] = {
      {"sample", dir.link("sl", sample_ldef()), dir.link("sc", sample_cel0()),
       141, 103},
      {"2 x 3", tiny.ldef, tiny.cel0, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r =
        run_valdoren({}, dialogue_input(c.ldef, c.cel0, "/dev/full"));
    expect_write_failure(r, "/dev/full", c.rows, c.cols);
    struct stat info;
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

// A regular file that stops growing part way: in the first buffer, between
// buffers, on the very last byte (written at close). At exactly the image's
// size the run succeeds, which shows the limit itself is what fails the
// others.
TEST(WriteFailure, FileSizeLimitRemovesThePartialImage) {
  const rlim_t image = 786 + 141 * 103;
  struct Case {
    rlim_t limit;
    bool fails;
  } cases[] = {{700, true},
               {4000, true},
               {10000, true},
               {image - 1, true},
               {image, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const RunResult r = run_with_file_size_limit(
        dir,
        dialogue_input(dir.link("l", sample_ldef()),
                       dir.link("c", sample_cel0()), out),
        c.limit);
    ASSERT_FALSE(r.timed_out);
    if (c.fails) {
      expect_write_failure(r, out, 141, 103);
      EXPECT_FALSE(file_exists(out)) << "partial image left behind";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(out).size(), image);
    }
  }
}

// Named through a link, the broken image is the file behind it: that file
// goes, not just the link.
TEST(WriteFailure, PartialImageBehindALinkIsRemoved) {
  ScratchDir dir;
  const std::string target = dir.write("target.tga", "an older image");
  const std::string link = dir.link("o.tga", target);
  const RunResult r = run_with_file_size_limit(
      dir,
      dialogue_input(dir.link("l", sample_ldef()), dir.link("c", sample_cel0()),
                     link),
      4000);
  ASSERT_FALSE(r.timed_out);
  expect_write_failure(r, link, 141, 103);
  EXPECT_FALSE(file_exists(target)) << "partial image left behind the link";
}

// A shell's `ulimit -f` leaves SIGXFSZ at its default, which would end the
// program half way through the image; the write must fail and be reported
// instead, in the dialogue and on the command line alike.
TEST(WriteFailure, FileSizeLimitWithTheSignalAtItsDefault) {
  {
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const RunResult r = run_with_file_size_limit(
        dir,
        dialogue_input(dir.link("l", sample_ldef()),
                       dir.link("c", sample_cel0()), out),
        4000, false);
    ASSERT_FALSE(r.timed_out);
    expect_write_failure(r, out, 141, 103);
    EXPECT_FALSE(file_exists(out)) << "partial image left behind";
  }
  {
    ScratchDir dir;
    const std::string out = dir.file("o.tga");
    const std::string old_image = "an older image";
    dir.write("o.tga", old_image);
    const RunResult r = run_with_file_size_limit(
        dir, "", 4000, false, {sample_ldef(), sample_cel0(), out});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("valdoren: " + out + ": ", 0), 0u) << r.err;
    EXPECT_EQ(read_file(out), old_image);
    // No temporary is left beside the old image.
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.path().c_str())) {
      while (const dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"input", "o.tga"}));
  }
}
