// The dialogue on a pseudo-terminal, as a user at a keyboard has it: key
// presses without echo, whole keys that send several bytes, and a terminal
// left as it was found, also when the run is interrupted.
#include "cell_image.h"
#include "harness.h"
#include "pty_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What a terminal shows for text the program writes: each line end becomes
// carriage return and line feed.
std::string shown(const std::string &text) {
  std::string s;
  for (char c : text) {
    if (c == '\n')
      s += '\r';
    s += c;
  }
  return s;
}

bool same_settings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

const std::string key_prompt = "  Press any key to continue\n";
const std::string last_key_prompt = "\nPress any key to continue\n";
const std::string ldef_prompt_end = "for example: c:\\7018ldef.ddf\n\n";
const std::string cel0_prompt_end = "for example: c:\\7018cel0.ddf\n\n";
const std::string output_prompt_end = "for example: a:\\outfile.tga\n\n";

// The run's own lines about the sample, from an independent reading of it.
cell_image::RunLines sample_lines() {
  return cell_image::run_lines(read_file(sample_ldef()),
                               read_file(sample_cel0()));
}

// Waits for the program to end and checks that it exited with `code` and
// left the terminal as it found it.
void expect_exit(PtyRun &run, int code) {
  const int status = run.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), code);
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

TEST(Terminal, WholeDialogueWithoutEchoOfTheKeys) {
  SampleDir s;
  const cell_image::RunLines lines = sample_lines();
  PtyRun run;
  ASSERT_TRUE(run.read_until(shown(key_prompt)));
  ASSERT_TRUE(run.wait_for_key_mode(true));
  run.type("k");
  ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
  run.type(s.ldef + "\r");
  ASSERT_TRUE(run.read_until(shown(cel0_prompt_end)));
  run.type(s.cel0 + "\r");
  ASSERT_TRUE(run.read_until(shown(output_prompt_end)));
  run.type(s.out + "\r");
  ASSERT_TRUE(run.read_until(shown(last_key_prompt)));
  ASSERT_TRUE(run.wait_for_key_mode(true));
  run.type("z");
  const int status = run.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The names typed at the prompts are echoed by the terminal; the two keys
  // are not, and the first is no part of the LDEF name.
  EXPECT_EQ(run.output(),
            shown(std::string(dialogue::banner) + dialogue::ldef_prompt() +
                  s.ldef + "\n" + "\n" + lines.counts +
                  dialogue::cel0_prompt() + s.cel0 + "\n" + lines.map +
                  dialogue::output_prompt() + s.out + "\n" + lines.counts +
                  dialogue::closing()));
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  EXPECT_EQ(read_file(s.out).size(), lines.image_size);
}

TEST(Terminal, SettingsComeBackAsTheyWere) {
  // A terminal that already had no echo, or odd control characters, gets
  // those back, not some default.
  struct Case {
    const char *what;
    void (*settings)(termios &);
  } cases[] = {
      {"as a new terminal has them", nullptr},
      {"echo already off", [](termios &t) { t.c_lflag &= ~ECHO; }},
      {"odd read limits",
       [](termios &t) {
         t.c_cc[VMIN] = 7;
         t.c_cc[VTIME] = 3;
         t.c_lflag &= ~IEXTEN;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SampleDir s;
    PtyRun::Options options;
    options.settings = c.settings;
    PtyRun run(options);
    ASSERT_TRUE(run.read_until(shown(key_prompt)));
    ASSERT_TRUE(run.wait_for_key_mode(true));
    run.type("k");
    ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
    EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
    run.type(s.ldef + "\r" + s.cel0 + "\r" + s.out + "\r");
    ASSERT_TRUE(run.read_until(shown(last_key_prompt)));
    ASSERT_TRUE(run.wait_for_key_mode(true));
    run.type("k");
    ASSERT_NO_FATAL_FAILURE(expect_exit(run, 0));
  }
}

TEST(Terminal, KeySendingSeveralBytesIsOnePress) {
  SampleDir s;
  struct Case {
    const char *what;
    std::string key;
  } cases[] = {
      {"arrow up", "\x1b[A"},
      {"arrow up, application mode", "\x1bOA"},
      {"F5", "\x1b[15~"},
      {"ctrl-arrow", "\x1b[1;5C"},
      {"e acute in UTF-8", "\xc3\xa9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun run;
    ASSERT_TRUE(run.read_until(shown(key_prompt)));
    ASSERT_TRUE(run.wait_for_key_mode(true));
    run.type(c.key);
    ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
    run.type(s.ldef + "\r");
    // Nothing of the key is left to spoil the name.
    ASSERT_TRUE(run.read_until(shown(cel0_prompt_end)));
    EXPECT_EQ(run.output().find("Cannot open"), std::string::npos);
    run.type("\x04"); // end of input at the CEL0 prompt
    ASSERT_NO_FATAL_FAILURE(expect_exit(run, 1));
  }
}

TEST(Terminal, InputTypedAheadIsKept) {
  // Everything typed before the program asks for it, the first key included,
  // is still there when it does.
  SampleDir s;
  PtyRun::Options options;
  options.held = true;
  PtyRun run(options);
  run.type("k" + s.ldef + "\r" + s.cel0 + "\r" + s.out + "\rk");
  run.release();
  const int status = run.finish();
  ASSERT_NE(status, -1) << "the program waits for input it was given:\n"
                        << run.output();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(run.output().find("Cannot open"), std::string::npos);
  EXPECT_EQ(read_file(s.out).size(), sample_lines().image_size);
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
}

TEST(Terminal, EndOfInputAtAPromptStops) {
  PtyRun run;
  ASSERT_TRUE(run.read_until(shown(key_prompt)));
  ASSERT_TRUE(run.wait_for_key_mode(true));
  run.type("k");
  ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
  run.type("\x04");
  const int status = run.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The prompt is not shown again.
  EXPECT_EQ(run.output(),
            shown(std::string(dialogue::banner) + dialogue::ldef_prompt()) +
                "valdoren: standard input ended while asking for the LDEF "
                "module (xxxxldef.ddf)\r\n");
}

TEST(Terminal, InterruptDuringAKeyWaitRestoresTheSettings) {
  SampleDir s;
  struct Case {
    const char *what;
    bool last_wait;    // else the banner's
    std::string typed; // a key that makes the terminal send the signal
    int sent;          // else a signal sent from outside
    int ends_with;
  } cases[] = {
      {"ctrl-C at the banner", false, "\x03", 0, SIGINT},
      {"ctrl-\\ at the banner", false, "\x1c", 0, SIGQUIT},
      {"SIGTERM at the banner", false, "", SIGTERM, SIGTERM},
      {"SIGHUP at the banner", false, "", SIGHUP, SIGHUP},
      {"ctrl-C at the last wait", true, "\x03", 0, SIGINT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun run;
    ASSERT_TRUE(run.read_until(shown(key_prompt)));
    if (c.last_wait) {
      ASSERT_TRUE(run.wait_for_key_mode(true));
      run.type("k" + s.ldef + "\r" + s.cel0 + "\r" + s.out + "\r");
      ASSERT_TRUE(run.read_until(shown(last_key_prompt)));
    }
    ASSERT_TRUE(run.wait_for_key_mode(true));
    if (c.sent)
      ::kill(run.pid(), c.sent);
    else
      run.type(c.typed);
    const int status = run.finish();
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.ends_with);
    EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  }
}

TEST(Terminal, SuspendDuringAKeyWaitGivesTheTerminalBack) {
  // Under a shell with job control, ctrl-Z stops the program with the
  // terminal as it was; on continuing, the wait goes on without echo.
  PtyRun::Options options;
  options.as_job = true;
  PtyRun run(options);
  ASSERT_TRUE(run.read_until(shown(key_prompt)));
  ASSERT_TRUE(run.wait_for_key_mode(true));
  run.type("\x1a");
  ASSERT_TRUE(run.wait_stopped(true)) << "ctrl-Z did not stop the program";
  EXPECT_TRUE(same_settings(run.settings(), run.settings_before()));
  ::kill(run.pid(), SIGCONT);
  ASSERT_TRUE(run.wait_stopped(false));
  ASSERT_TRUE(run.wait_for_key_mode(true));
  run.type("k");
  ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
  run.type("\x04");
  ASSERT_NO_FATAL_FAILURE(expect_exit(run, 1));
}

TEST(Terminal, SignalsThatCannotEndTheWaitLeaveItGoing) {
  struct Case {
    const char *what;
    int ignored;
    std::string typed;
    int sent;
  } cases[] = {
      // A program that leads its own session cannot be stopped.
      {"ctrl-Z without job control", 0, "\x1a", 0},
      // Ignored as under nohup or in a background job.
      {"ctrl-C ignored", SIGINT, "\x03", 0},
      {"SIGHUP ignored", SIGHUP, "", SIGHUP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun::Options options;
    options.ignored = c.ignored;
    PtyRun run(options);
    ASSERT_TRUE(run.read_until(shown(key_prompt)));
    ASSERT_TRUE(run.wait_for_key_mode(true));
    if (c.sent)
      ::kill(run.pid(), c.sent);
    else
      run.type(c.typed);
    ASSERT_TRUE(run.wait_signals_taken());
    ASSERT_TRUE(run.wait_for_key_mode(true));
    run.type("k");
    ASSERT_TRUE(run.read_until(shown(ldef_prompt_end)));
    run.type("\x04");
    ASSERT_NO_FATAL_FAILURE(expect_exit(run, 1));
  }
}

} // namespace

// A catalogue on a terminal: one progress line redrawn in place, a failure
// printed above it, and a summary to close; nothing else on a line of its
// own.
TEST(Terminal, CatalogueDrawsOneProgressLineAndASummary) {
  ScratchDir dir;
  PtyRun::Options o;
  o.args = {"--outdir", dir.file("out"), "-j", "2"};
  for (int n = 0; n < 8; ++n) {
    const std::string t = dir.file("t" + std::to_string(n));
    ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
    const RunResult r = run_program(MKSAMPLE_EXE, {"-s", "20x10", t}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    o.args.push_back(t);
  }
  const std::string missing = dir.file("missing");
  o.args.insert(o.args.begin() + 7, missing);
  PtyRun run(o);
  expect_exit(run, 1);

  const std::string &out = run.output();
  EXPECT_EQ(out.rfind("\r0/9   0%  0:00 elapsed, --:-- left, 0.0/s\033[K", 0),
            0u)
      << out;
  EXPECT_NE(out.find("\r\033[Kvaldoren: " + missing +
                     ": No such file or directory\r\n"),
            std::string::npos)
      << out;
  const std::size_t summary = out.find("\r\033[K8 of 9 converted in ");
  ASSERT_NE(summary, std::string::npos) << out;
  EXPECT_EQ(out.find(", 1 failed\r\n", summary),
            out.size() - std::strlen(", 1 failed\r\n"))
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_EQ(names_in(dir.file("out")).size(), 8u);
}

// A progress line as drawn: "\r12/40  30%  0:03 elapsed, 0:07 left,
// 3.6/s, 1 failed\033[K".
struct Draw {
  std::size_t done, total, percent;
  int elapsed, left; // seconds; left -1 when unknown
  double rate;
  std::size_t failed;
};

int seconds_of(const std::string &clock) {
  return std::stoi(clock.substr(0, clock.find(':'))) * 60 +
         std::stoi(clock.substr(clock.find(':') + 1));
}

// Every progress line in a terminal's output; a piece between carriage
// returns that looks like none is a failure.
std::vector<Draw> draws_in(const std::string &out) {
  static const std::regex line(
      R"((\d+)/(\d+) +(\d+)%  (\d+:\d\d) elapsed, (--:--|\d+:\d\d) left, )"
      R"(([0-9]+\.[0-9])/s(, (\d+) failed)?\x1b\[K)");
  std::vector<Draw> draws;
  std::size_t from = 0;
  while ((from = out.find('\r', from)) != std::string::npos) {
    const std::size_t end = out.find('\r', ++from);
    const std::string piece = out.substr(from, end - from);
    std::smatch m;
    if (piece.empty() || piece[0] == '\n' || piece.rfind("\x1b[K", 0) == 0)
      continue; // a line's end, or the line erased
    if (!std::regex_match(piece, m, line)) {
      ADD_FAILURE() << "not a progress line: " << piece;
      continue;
    }
    draws.push_back({std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]),
                     seconds_of(m[4]), m[5] == "--:--" ? -1 : seconds_of(m[5]),
                     std::stod(m[6]), m[8].matched ? std::stoul(m[8]) : 0});
  }
  return draws;
}

// Transfers that end far quicker than ten a second: the line is redrawn at
// most ten times a second all the same, each time with the count, the
// share and the rate, and erased before the summary.
TEST(Terminal, CatalogueProgressIsRedrawnAtMostTenTimesASecond) {
  ScratchDir dir;
  const std::string t = dir.file("t");
  ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
  const RunResult made = run_program(MKSAMPLE_EXE, {"-s", "600x300", t}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  PtyRun::Options o;
  o.args = {"-j1", "--outdir=" + dir.file("out")};
  // Links to one transfer: each a transfer of its own name.
  for (int n = 0; n < 150; ++n)
    o.args.push_back(dir.link("l" + std::to_string(n), t));
  const auto start = Clock::now();
  PtyRun run(o);
  expect_exit(run, 0);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();

  const std::vector<Draw> draws = draws_in(run.output());
  ASSERT_FALSE(draws.empty()) << run.output();
  EXPECT_LE(static_cast<double>(draws.size()), 10 * seconds + 2)
      << draws.size() << " draws in " << seconds << " s";
  std::size_t last = 0;
  for (const Draw &d : draws) {
    EXPECT_EQ(d.total, 150u);
    EXPECT_GE(d.done, last);
    last = d.done;
    EXPECT_EQ(d.percent, d.done * 100 / 150);
    EXPECT_EQ(d.left < 0, d.done == 0);
    EXPECT_EQ(d.failed, 0u);
    if (d.done > 0) {
      EXPECT_GT(d.rate, 0);
    }
  }
  EXPECT_EQ(draws.front().done, 0u);
  const std::string end = "\r\033[K150 of 150 converted in ";
  EXPECT_NE(run.output().find(end), std::string::npos) << run.output();
  EXPECT_EQ(names_in(dir.file("out")).size(), 150u);
}

// A conversion held up (its image a FIFO that is not read yet): the line
// goes on with the time taken, the time left at the rate so far and that
// rate.
TEST(Terminal, CatalogueProgressTellsTheTimeLeftWhileAConversionWaits) {
  ScratchDir dir;
  for (const char *name : {"a", "b"}) {
    const std::string t = dir.file(name);
    ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
    const RunResult made = run_program(MKSAMPLE_EXE, {"-s", "600x300", t}, "");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
  const std::string fifo = out + "/b.tga";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PtyRun::Options o;
  o.args = {"--outdir", out, "-j", "1", dir.file("a"), dir.file("b")};
  PtyRun run(o);
  const bool waited = run.read_until(" 0:02 elapsed, ");
  // Drained: the image is far larger than a pipe holds.
  std::string image;
  char buf[65536];
  for (const auto end = Clock::now() + std::chrono::seconds(20);
       Clock::now() < end;) {
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0)
      image.append(buf, static_cast<std::size_t>(n));
    else if (n == 0)
      break;
    else
      ::poll(nullptr, 0, 5);
  }
  ::close(reader);
  expect_exit(run, 0);
  ASSERT_TRUE(waited) << run.output();
  EXPECT_EQ(image.size(), 786u + 600 * 300);

  int longest = 0;
  for (const Draw &d : draws_in(run.output())) {
    if (d.done != 1)
      continue;
    longest = std::max(longest, d.elapsed);
    EXPECT_EQ(d.percent, 50u);
    // One of two done in `elapsed`: as long again for the other.
    EXPECT_LE(std::abs(d.left - d.elapsed), 1) << d.elapsed << " " << d.left;
    // One transfer in that time, to the tenth shown.
    if (d.elapsed > 0) {
      EXPECT_LE(d.rate, 1.0 / d.elapsed + 0.05);
      EXPECT_GE(d.rate, 1.0 / (d.elapsed + 1) - 0.05);
    }
  }
  EXPECT_GE(longest, 2) << run.output();
}

// -q leaves the terminal to the failures alone: no line, no summary.
TEST(Terminal, QuietCatalogueShowsOnlyTheFailures) {
  ScratchDir dir;
  const std::string t = dir.file("t");
  ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
  ASSERT_EQ(run_program(MKSAMPLE_EXE, {"-s", "20x10", t}, "").status, 0);
  const std::string missing = dir.file("missing");
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-q"}, {"-v", "--quiet"}}) {
    PtyRun::Options o;
    o.args = options;
    for (const std::string &a :
         {std::string("--outdir"), dir.file("out"), t, missing})
      o.args.push_back(a);
    PtyRun run(o);
    expect_exit(run, 1);
    EXPECT_EQ(run.output(),
              shown("valdoren: " + missing + ": No such file or directory\n"));
  }
}

TEST(Terminal, AnImageIsNotWrittenToTheTerminal) {
  PtyRun::Options o;
  o.args = {sample_ldef(), sample_cel0(), "-"};
  PtyRun run(o);
  expect_exit(run, 1);
  EXPECT_EQ(run.output(), shown("valdoren: standard output: is a terminal; "
                                "redirect it to a file or a pipe\n"));
}
