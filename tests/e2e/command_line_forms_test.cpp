// The command line as people type it: GNU option forms, -q against -v, the
// operand forms, OUTPUT names of other image formats, and the line of -v
// that names the files written.
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A scratch folder with the sample transfer in "t" and room for images.
struct Forms {
  // Declared first because members are initialised in order: the three below call folder(), file()
  // and link() on it, and "t" must exist before the modules are linked into it.
  ScratchDir dir;
  std::string t = folder("t");
  std::string ldef = dir.link("t/0042LDEF.DDF", sample_ldef());
  std::string cel0 = dir.link("t/0042CEL0.DDF", sample_cel0());

  // Runs while the struct is still being built, so it may rely on dir alone. It reports with
  // ADD_FAILURE because gtest's ASSERT macros need a function that returns void; the path is
  // returned even when mkdir fails, for example when the folder exists already.
  std::string folder(const std::string &name) {
    const std::string path = dir.file(name);
    if (::mkdir(path.c_str(), 0777) != 0)
      ADD_FAILURE() << "cannot make " << path;
    return path;
  }
  // The words of a table's row, with "T", "L", "C" standing for the
  // transfer, its modules, and "@NAME" for a name in the scratch folder.
  std::vector<std::string> expand(const std::vector<std::string> &words) const {
    std::vector<std::string> out;
    // Exact words are tried before prefixes, and a word that matches nothing passes through
    // unchanged. So "@a.tga" becomes a.tga in the scratch folder, "--outdir=@o" loses its
    // ten-character prefix and gets the full path of "o", and "@-" becomes a path ending in "/-",
    // which is a file and not standard output.
    for (const std::string &w : words) {
      if (w == "T")
        out.push_back(t);
      else if (w == "L")
        out.push_back(ldef);
      else if (w == "C")
        out.push_back(cel0);
      else if (w.rfind("@", 0) == 0)
        out.push_back(dir.file(w.substr(1)));
      else if (w.rfind("--outdir=@", 0) == 0)
        out.push_back("--outdir=" + dir.file(w.substr(10)));
      else
        out.push_back(w);
    }
    return out;
  }
};

// The length is compared first: with a text shorter than the ending the unsigned subtraction would
// wrap round and compare() would throw std::out_of_range.
bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first line of a usage error, and the usage after it.
void expect_usage_error_saying(const RunResult &r, const std::string &line) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Takes the first line with its newline. If there is no newline, npos + 1 is 0, the piece is
  // empty and the comparison fails, as it should.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "valdoren: " + line + "\n")
      << r.err;
  // The newline before "usage:" makes the usage start on a line of its own, after the message and
  // not within it.
  EXPECT_NE(r.err.find("\nusage: valdoren [OPTIONS] LDEF CEL0 OUTPUT.tga\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(ends_with(r.err, "Try 'valdoren --help'.\n")) << r.err;
}

} // namespace

// ---------------------------------------------------------------------------
// Options as getopt_long reads them.

struct Spelling {
  std::vector<std::string> args;
  // Also the name that is looked up after the run, so it must agree with the words in args: "@o"
  // as the output folder and "T" as the transfer give "o/t.tga".
  const char *image; // in the scratch folder
  bool verbose;      // the transcript on standard output
  bool ranged;       // --range 1450 1650
};

// Two reference images are set up first, one plain and one with the range in its long form. Each
// spelling must then reproduce one of them byte for byte, so an option that is accepted but has no
// effect is caught as well.
TEST(OptionForms, EverySpellingDoesWhatTheLongOneDoes) {
  Forms f;
  const std::string plain = sample_image();
  RunResult r = run_valdoren(
      {"--range", "1450", "1650", f.t, f.dir.file("ranged.tga")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string ranged = read_file(f.dir.file("ranged.tga"));
  // If the range did not change the image, the rows marked ranged would pass even with their
  // option ignored.
  ASSERT_NE(ranged, plain);

  // Where -v and -q are both given, the later one decides, even inside one bundle: "-vq" is silent
  // and "-qv" prints the transcript. The rows ending in "-" write a real file of that name, which
  // "./-" reaches through the working folder.
  const Spelling cases[] = {
      {{"--verbose", "T", "@a.tga"}, "a.tga", true, false},
      {{"--verb", "T", "@a.tga"}, "a.tga", true, false},
      {{"T", "@a.tga", "-v"}, "a.tga", true, false},
      {{"T", "-v", "@a.tga"}, "a.tga", true, false},
      {{"-vq", "T", "@a.tga"}, "a.tga", false, false},
      {{"-qv", "T", "@a.tga"}, "a.tga", true, false},
      {{"-v", "--qu", "T", "@a.tga"}, "a.tga", false, false},
      {{"--quiet", "T", "@a.tga", "--verbose"}, "a.tga", true, false},
      {{"--range=1450,1650", "T", "@a.tga"}, "a.tga", false, true},
      {{"--range", "1450,1650", "T", "@a.tga"}, "a.tga", false, true},
      {{"T", "@a.tga", "--ra", "1450", "1650"}, "a.tga", false, true},
      {{"--outdir=@o", "T"}, "o/t.tga", false, false},
      {{"--out", "@o", "T"}, "o/t.tga", false, false},
      {{"-j4", "--outdir", "@o", "T"}, "o/t.tga", false, false},
      {{"T", "-j", "4", "--outdir", "@o"}, "o/t.tga", false, false},
      {{"--jobs=2", "--outdir", "@o", "T"}, "o/t.tga", false, false},
      {{"--jo", "2", "--outdir", "@o", "-v", "T"}, "o/t.tga", true, false},
      {{"--no-geo", "--", "T", "@-"}, "-", false, false},
      {{"T", "./-"}, "-", false, false},
      {{"L", "C", "@b", "--any-name"}, "b", false, false},
  };
  for (const Spelling &c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    // Many rows write the same name, so what the row before left is removed first; otherwise a run
    // that wrote nothing would be compared with an old, correct image.
    const std::string image = f.dir.file(c.image);
    ::remove(image.c_str());
    const std::vector<std::string> args = f.expand(c.args);
    InFolder here(f.dir.path()); // for "./-"
    r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Checked both ways: the transcript line must be there when verbose is true and must be
    // missing when it is false.
    EXPECT_EQ(r.out.find("nrows is:  141\n") != std::string::npos, c.verbose)
        << r.out;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the bytes of two
    // images.
    EXPECT_TRUE(read_file(image) == (c.ranged ? ranged : plain)) << image;
  }
}

// Help is found on either side of another letter in a bundle and through an abbreviation. Only the
// form with a value is an error, with status 2 and the usage on standard error, so it leaves the
// loop body early.
TEST(OptionForms, HelpFromAnyBundle) {
  for (const char *bundle : {"-vh", "-hq", "--hel", "--help=x"}) {
    SCOPED_TRACE(bundle);
    const RunResult r = run_valdoren({bundle}, "");
    if (std::string(bundle) == "--help=x") {
      expect_usage_error_saying(r, "option --help takes no value");
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: valdoren", 0), 0u) << r.out;
  }
}

// With POSIXLY_CORRECT the options end at the first file name, as POSIX
// has it: a -v after them is a fourth name.
TEST(OptionForms, PosixlyCorrectEndsOptionsAtTheFirstName) {
  Forms f;
  const std::string env = find_program("env");
  ASSERT_FALSE(env.empty());
  const std::string out = f.dir.file("p.tga");
  // The variable is set through env, so it reaches this one child and not the test process or
  // later runs.
  RunResult r = run_program(
      env, {"POSIXLY_CORRECT=1", VALDOREN_EXE, f.ldef, f.cel0, out, "-v"}, "");
  expect_usage_error_saying(
      r, "4 file names; the forms are LDEF CEL0 OUTPUT, TRANSFER OUTPUT, "
         "ARCHIVE OUTPUT and --outdir DIR TRANSFER...");
  EXPECT_FALSE(file_exists(out));

  // Options placed before the first name still count, so here -v prints the transcript.
  r = run_program(env, {"POSIXLY_CORRECT=1", VALDOREN_EXE, "-v", f.t, out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nrows is:  141\n"), std::string::npos);

  // Without it the same line converts.
  ::remove(out.c_str());
  // The variable is unset explicitly, since the environment the tests run in may carry it.
  r = run_program(
      env, {"-u", "POSIXLY_CORRECT", VALDOREN_EXE, f.ldef, f.cel0, out, "-v"},
      "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(out));
}

struct Refused {
  std::vector<std::string> args;
  // OperandForms uses it differently: there it is only the start of the line, and an empty string
  // selects the message about a folder.
  const char *line; // the first line, after "valdoren: "
};

TEST(OptionForms, UsageErrorsNameTheOption) {
  Forms f;
  // An error names the option as it was typed, "-j" or "--jobs", while an abbreviation is told by
  // its full name: "--outd" gives "--outdir". In the bundle "-vx" only the unknown letter is
  // named. "--range=1450," does have its comma, so the complaint is about an empty MAX and not
  // about the form MIN,MAX.
  const Refused cases[] = {
      {{"--bogus", "T", "@a.tga"}, "unknown option --bogus"},
      {{"--bogus=1", "T", "@a.tga"}, "unknown option --bogus"},
      {{"T", "@a.tga", "-x"}, "unknown option -x"},
      {{"-vx", "T", "@a.tga"}, "unknown option -x"},
      {{"--ver", "T", "@a.tga"},
       "option --ver is ambiguous: --version, --verbose"},
      {{"--verbose=yes", "T", "@a.tga"}, "option --verbose takes no value"},
      {{"--no-georef=no", "T", "@a.tga"}, "option --no-georef takes no value"},
      {{"--outdir", "@o", "T", "-j"}, "option -j needs a value"},
      {{"--outdir", "@o", "T", "--jobs"}, "option --jobs needs a value"},
      {{"T", "--outd"}, "option --outdir needs a value"},
      {{"-j0", "--outdir", "@o", "T"},
       "-j: '0' is not a whole number from 1 to 1024"},
      {{"--jobs=x", "--outdir", "@o", "T"},
       "--jobs: 'x' is not a whole number from 1 to 1024"},
      {{"--outdir=", "T"}, "--outdir: an empty folder name"},
      {{"--range=1450", "T", "@a.tga"}, "--range=1450: give MIN,MAX"},
      {{"--range=1650,1450", "T", "@a.tga"}, "--range: MIN must be below MAX"},
      {{"--range=1450,", "T", "@a.tga"},
       "--range MAX: '' is not a whole number from -32768 to 32767"},
      {{"T", "@a.tga", "--range", "1450"},
       "--range needs two values, MIN and MAX"},
      {{"-j2", "T", "@a.tga"}, "-j is for --outdir"},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const RunResult r = run_valdoren(f.expand(c.args), "");
    expect_usage_error_saying(r, c.line);
    // Only the transfer's folder is left, so neither the image nor the output folder "o" was made
    // before the refusal.
    EXPECT_EQ(names_in(f.dir.path()), std::set<std::string>{"t"});
  }
}

// ---------------------------------------------------------------------------
// -q: errors alone on standard error.

TEST(Quiet, NoWarningsAndTheLaterOfVerboseAndQuietWins) {
  ScratchDir dir;
  const std::string t = write_placed_transfer(dir, "p");
  // A damaged reference module: the image alone, and a warning.
  dir.write("p/0042IREF.DDF", "not a module");
  const std::string out = dir.file("o.tga");
  struct Case {
    // Put before the operands; the order within the list is what decides between -v and -q.
    std::vector<std::string> options;
    bool warned, verbose;
  };
  const Case cases[] = {
      {{}, true, false},           {{"-q"}, false, false},
      {{"--quiet"}, false, false}, {{"-v", "-q"}, false, false},
      {{"-q", "-v"}, true, true},  {{"-qv"}, true, true},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    // Traced before the operands are added, so a failure shows just the options of its case.
    SCOPED_TRACE(bracketed(args));
    args.push_back(t);
    args.push_back(out);
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("valdoren: warning: ") == 0, c.warned) << r.err;
    // Without a warning standard error must be wholly empty, not merely free of a line that starts
    // like one.
    if (!c.warned) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(!r.out.empty(), c.verbose) << r.out;
    EXPECT_TRUE(file_exists(out));
  }
  // Errors still come through.
  const RunResult r = run_valdoren({"-q", dir.file("none"), out}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("valdoren: " + dir.file("none") + ": ", 0), 0u)
      << r.err;
}

// Off a terminal a catalogue says nothing of its progress, -q or not.
TEST(Quiet, CatalogueOffATerminalPrintsOnlyFailures) {
  Forms f;
  for (const char *option : {"-v", "-q"}) {
    SCOPED_TRACE(option);
    const RunResult r =
        run_valdoren({option, "--outdir", f.dir.file("o"), f.t}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// ---------------------------------------------------------------------------
// The operands: a count or a folder that fits no form is told before any
// file is touched.

TEST(OperandForms, ACountOrAFolderThatFitsNoForm) {
  Forms f;
  // An image already in place under the OUTPUT name: a refused command must leave its bytes as
  // they are.
  const std::string old = f.dir.write("old.tga", "yesterday");
  const std::string forms =
      "; the forms are LDEF CEL0 OUTPUT, TRANSFER OUTPUT, ARCHIVE OUTPUT and "
      "--outdir DIR TRANSFER...";
  const Refused cases[] = {
      {{"-v"}, "no files given"},
      {{"--"}, "no files given"},
      {{"T"}, "1 file name"},
      {{"L", "C", "@old.tga", "@x.tga"}, "4 file names"},
      {{"T", "@old.tga", "extra"}, ""},
      {{"L", "T", "@old.tga"}, ""},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const std::vector<std::string> args = f.expand(c.args);
    const RunResult r = run_valdoren(args, "");
    std::string line = c.line + forms;
    // An empty line marks a row with a folder where a module belongs. With T first, args[0] is
    // named as the LDEF; with L first and T second, args[1] is named as the CEL0. Other rows join
    // their start to the forms, as in "1 file name; the forms are ...".
    if (!*c.line)
      line = args[args[0] == f.t ? 0 : 1] +
             ": a folder, where LDEF CEL0 OUTPUT takes the " +
             (args[0] == f.t ? "LDEF" : "CEL0") +
             " module; a transfer's folder takes the form TRANSFER OUTPUT";
    expect_usage_error_saying(r, line);
    EXPECT_EQ(read_file(old), "yesterday");
    EXPECT_EQ(names_in(f.dir.path()), (std::set<std::string>{"t", "old.tga"}));
  }
}

// ---------------------------------------------------------------------------
// OUTPUT's name: TGA's extensions or none, never another format's unless
// asked; the sidecars' names follow one rule, and -v names them.

struct Named {
  const char *image;
  std::vector<std::string> sidecars; // in the order -v names them
};

TEST(OutputNames, TgaExtensionsAndNoneWithTheirSidecars) {
  // The world file's extension is the image's with its last letter turned into w, in the same
  // case: TGA gives TGW and vst gives vsw. Without an extension .wld is added. .aux.xml is
  // appended to the whole name, and .prj replaces the extension. ".png" is a name that starts with
  // a dot, not an extension, so all three are appended to it.
  const Named cases[] = {
      {"a.tga", {"a.tgw", "a.tga.aux.xml", "a.prj"}},
      {"a.TGA", {"a.TGW", "a.TGA.aux.xml", "a.prj"}},
      {"a.Tga", {"a.Tgw", "a.Tga.aux.xml", "a.prj"}},
      {"a.icb", {"a.icw", "a.icb.aux.xml", "a.prj"}},
      {"a.vda", {"a.vdw", "a.vda.aux.xml", "a.prj"}},
      {"a.vst", {"a.vsw", "a.vst.aux.xml", "a.prj"}},
      {"a", {"a.wld", "a.aux.xml", "a.prj"}},
      {".png", {".png.wld", ".png.aux.xml", ".png.prj"}},
  };
  for (const Named &c : cases) {
    SCOPED_TRACE(c.image);
    // A new folder for each row, so that the listing below holds this row's files and nothing
    // else.
    ScratchDir dir;
    const std::string t = write_placed_transfer(dir, "p");
    const std::string image = dir.file(c.image);
    const RunResult r = run_valdoren({"-v", t, image}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string wrote = "wrote:  " + image;
    // Starts with the transfer's own folder and the image; the loop adds the sidecars to this set
    // and to the expected line together.
    std::set<std::string> names = {"p", c.image};
    for (const std::string &s : c.sidecars) {
      wrote += ", " + dir.file(s);
      names.insert(s);
    }
    EXPECT_EQ(names_in(dir.path()), names);
    // Once, and last.
    EXPECT_TRUE(ends_with(r.out, "\n" + wrote + "\n")) << r.out;
    // The first and the last occurrence are at the same place, so the word is printed once.
    EXPECT_EQ(r.out.find("wrote:"), r.out.rfind("wrote:")) << r.out;
  }
}

TEST(OutputNames, AnotherFormatsNameIsRefusedUnlessAllowed) {
  // PNG and TIFF names are formats of the program's own.
  const char *const names[][2] = {
      {"a.jpg", "JPEG"},  {"a.JPEG", "JPEG"},    {"a.bmp", "BMP"},
      {"a.gif", "GIF"},   {"a.pgm", "PGM"},      {"a.Ppm", "PPM"},
      {"a.webp", "WebP"}, {"x.tga.jpg", "JPEG"},
  };
  // The last extension decides, in any case of letters: "x.tga.jpg" is refused as a JPEG name
  // although it contains .tga.
  for (const auto &n : names) {
    SCOPED_TRACE(n[0]);
    ScratchDir dir;
    const std::string t = write_placed_transfer(dir, "p");
    const std::string image = dir.file(n[0]);
    RunResult r = run_valdoren({t, image}, "");
    expect_usage_error_saying(
        r, image + ": a name for a " + n[1] +
               " image, which valdoren does not write; name it for one of "
               "its formats (tga, tif, png, r16, png8), give --format, or "
               "--any-name to write TGA under the name");
    // The refusal comes before any writing, so the same name can be used again for the run that
    // allows it.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p"});

    r = run_valdoren({t, image, "--any-name"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first bytes of a TGA header: no image ID, a colour map present, uncompressed
    // colour-mapped data. The length 3 is given because the literal begins with a zero byte, at
    // which a plain C string would end.
    EXPECT_TRUE(read_file(image).substr(0, 3) == std::string("\0\1\1", 3));
    // The transfer's folder, the image and its three sidecars: --any-name does not suppress the
    // georeferencing.
    EXPECT_EQ(names_in(dir.path()).size(), 5u);
  }
  // A catalogue's images are NAME.tga whatever the transfers' names.
  ScratchDir dir;
  write_placed_transfer(dir, "x.png");
  const RunResult r =
      run_valdoren({"--outdir", dir.file("o"), dir.file("x.png")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir.file("o/x.tga")));
}

// -v names what it wrote: the image alone when the transfer has no
// reference modules or --no-georef is given, the stream for "-".
TEST(VerboseNamesTheFiles, ImageAloneOrAStream) {
  Forms f;
  const std::string out = f.dir.file("o.tga");
  RunResult r = run_valdoren({"-v", f.t, out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("no georeferencing:  "), std::string::npos);
  EXPECT_TRUE(ends_with(r.out, "\nwrote:  " + out + "\n")) << r.out;

  const std::string placed = write_placed_transfer(f.dir, "p");
  r = run_valdoren({"-v", "--no-georef", placed, out}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "\nwrote:  " + out + "\n")) << r.out;

  // Through a link: the file written, and its sidecars beside it.
  f.folder("real");
  f.dir.write("real/i.tga", "yesterday");
  // The link and its target lie in different folders, so the expected line shows which of the two
  // names the sidecars follow.
  const std::string link = f.dir.link("link.tga", f.dir.file("real/i.tga"));
  r = run_valdoren({"-v", placed, link}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string i = f.dir.file("real/i");
  const std::string end = "\nwrote:  " + i + ".tga, " + i + ".tgw, " + i +
                          ".tga.aux.xml, " + i + ".prj\n";
  EXPECT_TRUE(ends_with(r.out, end)) << r.out;
}

// ---------------------------------------------------------------------------
// The bash completion the package installs: options, folders for --outdir.

TEST(Completion, OptionsAndTheirValues) {
  const std::string bash = find_program("bash");
  if (bash.empty())
    GTEST_SKIP() << "no bash";
  ScratchDir dir;
  dir.write("file.tga", "");
  ::mkdir(dir.file("sub").c_str(), 0777);
  // The final slash makes the completion look inside the scratch folder, which holds one file and
  // one folder.
  const std::string d = dir.path() + "/";
  struct Case {
    std::vector<std::string> words; // the last is being completed
    std::string expected;
  };
  // Bash splits words at "=", so "--outdir=DIR" reaches the function as three words, and both
  // shapes must give the same candidates. After --outdir only "sub" is offered, while an operand
  // may be completed to file.tga. After "--range" and "--help" nothing is offered.
  const Case cases[] = {
      {{"--ou"}, "--outdir"},
      {{"--ver"}, "--version --verbose"},
      {{"-"},
       "--help --version --verbose --quiet --no-georef --range --format "
       "--any-name --heightmap --outdir --jobs -h -v -q -j -f --"},
      {{"-f", "p"}, "png png8"},
      {{"--heightmap", "un"}, "unity unreal"},
      {{"--heightmap", "=", "unr"}, "unreal"},
      {{"--outdir", d}, d + "sub"},
      {{"--outdir", "=", d}, d + "sub"},
      {{"-j", "1"}, "1 16"},
      {{"--range", ""}, ""},
      {{"-v", d + "f"}, d + "file.tga"},
      {{"--help", ""}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(bracketed(c.words));
    // With bash -c the first word after the script becomes $0, here the completion file, and the
    // rest become "$@". As "valdoren" takes index 0, $# is the index of the last word: for -f p
    // the array is (valdoren -f p) and COMP_CWORD is 2.
    std::vector<std::string> args = {
        "-c",
        "source \"$0\"; COMP_WORDS=(valdoren \"$@\"); COMP_CWORD=$#; "
        "_valdoren; echo \"${COMPREPLY[*]}\"",
        std::string(VALDOREN_SOURCE_DIR) +
            "/packaging/bash-completion/valdoren"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = run_program(bash, args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The candidates are joined by spaces in the order they are offered, so order matters here;
    // with none, echo still prints its newline.
    EXPECT_EQ(r.out, c.expected + "\n");
  }
}
