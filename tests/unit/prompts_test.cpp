// The three file-name prompts, driven by a console fed from a string.
#include "console/console.h"
#include "fed_console.h"
#include "harness.h"
#include "io/errors.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// One prompt: how to call it, what it shows, what it is asking for.
struct Prompt {
  const char *what;
  std::function<void(valdoren &)> ask;
  std::function<const char *(valdoren &)> name;
  std::string text;
  std::string wanted;
};

const Prompt prompts[] = {
    {"LDEF",
     [](valdoren &v) { v.Open_ldef_ForInput(v.infile1, v.ldef_fileBuffer); },
     [](valdoren &v) -> const char * { return v.ldef_fileBuffer; },
     dialogue::ldef_prompt(), "the LDEF module (xxxxldef.ddf)"},
    {"CEL0", [](valdoren &v) { v.OpenForInput(v.infile1, v.infileBuffer); },
     [](valdoren &v) -> const char * { return v.infileBuffer; },
     dialogue::cel0_prompt(), "the CEL0 module (xxxxcel0.ddf)"},
    {"output",
     [](valdoren &v) { v.OpenForOutput(v.outfile1, v.outfileBuffer); },
     [](valdoren &v) -> const char * { return v.outfileBuffer; },
     dialogue::output_prompt(), "the output TGA file"},
};

const Prompt &ldef = prompts[0];
const Prompt &cel0 = prompts[1];
const Prompt &output = prompts[2];

off_t size_of(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(Prompts, AskAgainUntilANameOpens) {
  for (const Prompt &p : prompts) {
    SCOPED_TRACE(p.what);
    ScratchDir dir;
    const std::string good = dir.write("good", "module bytes");
    const std::string missing = dir.file("missing/x");
    FedConsole console(missing + "\n\n" + good + "\nafter");
    valdoren v(console, valdoren::Start::Nothing);
    p.ask(v);
    EXPECT_EQ(console.output(), p.text + dialogue::cannot_open(missing) +
                                    p.text + dialogue::cannot_open("") +
                                    p.text);
    EXPECT_EQ(std::string(p.name(v)), good);
    // Only the answering line is used up.
    EXPECT_EQ(console.unread(), 5u);
  }
}

// The stage reads the file the prompt opened, not the name again: what
// stands at the name by then is not read.
TEST(Prompts, EachPromptLeavesItsStreamOpenOnTheFileNamed) {
  ScratchDir dir;
  const std::string ldef_file = dir.write("ldef", "L");
  const std::string cel0_file = dir.write("cel0", "C");
  const std::string out = dir.file("out.tga");
  FedConsole console("nope\n" + ldef_file + "\nnope\n" + cel0_file +
                     "\nno/pe\n" + out + "\n");
  valdoren v(console, valdoren::Start::Nothing);
  for (const auto &[p, file, byte] : {std::make_tuple(&ldef, ldef_file, 'L'),
                                      std::make_tuple(&cel0, cel0_file, 'C')}) {
    SCOPED_TRACE(p->what);
    p->ask(v);
    ASSERT_TRUE(v.infile1.is_open());
#ifndef _WIN32
    // Windows replaces no name by a rename, and no file held open.
    ASSERT_EQ(std::rename(dir.write("new", "replaced").c_str(), file.c_str()),
              0);
#endif
    EXPECT_EQ(v.infile1.get(), byte);
    v.infile1.close();
  }
  output.ask(v);
  // A failed attempt before leaves no failure state behind, and the stream
  // writes into the file named.
  EXPECT_TRUE(v.outfile1.good());
  v.outfile1.put('z');
  v.outfile1.flush();
  EXPECT_TRUE(v.outfile1.good());
  EXPECT_EQ(read_file(out), "z");
}

TEST(Prompts, InputPromptsRefuseADirectory) {
  for (const Prompt *p : {&ldef, &cel0}) {
    SCOPED_TRACE(p->what);
    ScratchDir dir;
    const std::string good = dir.write("good", "x");
    FedConsole console(dir.path() + "\n" + good + "\n");
    valdoren v(console, valdoren::Start::Nothing);
    p->ask(v);
    EXPECT_EQ(console.output(),
              p->text + dialogue::cannot_open(dir.path()) + p->text);
    EXPECT_EQ(std::string(p->name(v)), good);
  }
}

TEST(Prompts, OutputPromptRefusesADirectory) {
  ScratchDir dir;
  const std::string out = dir.file("o.tga");
  FedConsole console(dir.path() + "\n" + out + "\n");
  valdoren v(console, valdoren::Start::Nothing);
  output.ask(v);
  EXPECT_EQ(console.output(),
            output.text + dialogue::cannot_open(dir.path()) + output.text);
  EXPECT_EQ(std::string(v.outfileBuffer), out);
}

TEST(Prompts, AnyReadableRegularFilePassesAnInputPrompt) {
  ScratchDir dir;
  const std::string empty = dir.write("empty", "");
  const std::string text = dir.write("notes.txt", "not a module at all\n");
  const std::string odd = dir.write("x.TGA", std::string("\0\xff\x1e", 3));
  const std::string linked = dir.link("via-link", text);
  for (const std::string &name : {empty, text, odd, linked})
    for (const Prompt *p : {&ldef, &cel0}) {
      SCOPED_TRACE(std::string(p->what) + " " + name);
      FedConsole console(name + "\n");
      valdoren v(console, valdoren::Start::Nothing);
      p->ask(v);
      EXPECT_EQ(console.output(), p->text);
      EXPECT_EQ(std::string(p->name(v)), name);
    }
}

TEST(Prompts, OutputFileIsCreatedOrEmptiedAtOnce) {
  ScratchDir dir;
  const std::string existing = dir.write("old.tga", std::string(5000, 'o'));
  const std::string fresh = dir.file("new.tga");
  for (const std::string &name : {existing, fresh}) {
    SCOPED_TRACE(name);
    FedConsole console(name + "\n");
    valdoren v(console, valdoren::Start::Nothing);
    output.ask(v);
    // Nothing has been written yet, and the stream is still open on it.
    EXPECT_EQ(size_of(name), 0);
    v.outfile1.put('z').flush();
    EXPECT_TRUE(v.outfile1.good());
    EXPECT_EQ(size_of(name), 1);
  }
}

// A fed console that will not be asked again and again once its input has
// ended: a prompt that loops on end of input fails instead of hanging.
class EndingConsole : public FedConsole {
public:
  using FedConsole::FedConsole;
  int read_byte() override {
    const int c = FedConsole::read_byte();
    if (c < 0 && ++ends_ > 5)
      throw std::runtime_error("input read again and again after its end");
    return c;
  }

private:
  int ends_ = 0;
};

TEST(Prompts, EndOfInputStopsWithoutAskingAgain) {
  for (const Prompt &p : prompts) {
    struct Case {
      const char *what;
      std::string input;
      std::string shown; // after the first prompt
    } cases[] = {
        {"nothing typed", "", ""},
        {"after a failed line", "no/such\n",
         dialogue::cannot_open("no/such") + p.text},
        {"after a partial line", "no/such",
         dialogue::cannot_open("no/such") + p.text},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(p.what) + ": " + c.what);
      EndingConsole console(c.input);
      valdoren v(console, valdoren::Start::Nothing);
      try {
        p.ask(v);
        ADD_FAILURE() << "the prompt returned without a name";
      } catch (const Stop &stop) {
        EXPECT_EQ(std::string(stop.what()),
                  "standard input ended while asking for " + p.wanted);
      }
      EXPECT_EQ(console.output(), p.text + c.shown);
      EXPECT_FALSE(v.infile1.is_open());
      // No file is open to write to.
      v.outfile1.put('z').flush();
      EXPECT_TRUE(v.outfile1.bad());
    }
  }
}

} // namespace
