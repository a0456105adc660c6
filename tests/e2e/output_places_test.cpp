// Where the image and its sidecars go, and how they get there: links
// followed only as the kernel allows, sidecars beside the file the image is
// written to and never named like it, all put in place together or none,
// and no named temporary left by a catalogue that is killed.
#include "harness.h"
#include "placed_transfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const uid_t nobody = 65534;

// A transfer of the sample's LDEF and CEL0 modules with reference modules
// that place it, readable by anybody.
Placement readable_by_anybody() {
  Placement how;
  how.copied = true;
  return how;
}
struct Transfer : PlacedTransfer {
  Transfer() : PlacedTransfer(readable_by_anybody()) {}
};

// The sidecars the program writes for an image at `image` (any name),
// read from a run into a folder of their own: the world file, GDAL's file
// and the .prj.
struct Expected {
  std::string image, world, aux, prj;
  explicit Expected(const Transfer &t) {
    ScratchDir d;
    const RunResult r = run_valdoren({t.path(), d.file("e.tga")}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    image = read_file(d.file("e.tga"));
    world = read_file(d.file("e.tgw"));
    aux = read_file(d.file("e.tga.aux.xml"));
    prj = read_file(d.file("e.prj"));
  }
};

bool is_link(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The system's own judgement of a sticky folder's links is what the tests
// of it compare with; where links are not protected there is none to see.
bool links_are_protected() {
  return read_file("/proc/sys/fs/protected_symlinks").rfind("1", 0) == 0;
}

bool can_run_as_nobody() {
  if (geteuid() != 0) {
    [] { GTEST_SKIP() << "needs root, to run as nobody"; }();
    return false;
  }
  return outside_tool("setpriv");
}

RunResult as_nobody(const std::string &program,
                    const std::vector<std::string> &args) {
  std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(find_program("setpriv"), all, "", 30);
}

// A folder anybody may write in, with the sticky bit: each may remove or
// rename only his own files there, as in /tmp.
std::string make_sticky(const ScratchDir &dir) {
  EXPECT_EQ(chmod(dir.path().c_str(), 01777), 0);
  return dir.path();
}

// ---------------------------------------------------------------------------
// Another user's link in a sticky folder: the image goes through it only
// where the kernel would let any program open it.

TEST(StickyFolderLinks, AreFollowedOnlyWhereTheKernelAllows) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to plant links as nobody";
  if (!links_are_protected())
    GTEST_SKIP() << "fs.protected_symlinks is off here: the kernel follows "
                    "any link in a sticky folder";
  if (!outside_tool("setpriv"))
    return;
  const std::string expected = sample_image();
  ScratchDir mine, shared;
  make_sticky(shared);
  const std::string victim = mine.write("victim", "root's own\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  for (const auto &[link, target] :
       {std::pair<std::string, std::string>{"out.tga", victim},
        {"new.tga", mine.file("planted")}})
    ASSERT_EQ(as_nobody("/bin/ln", {"-s", target, shared.file(link)}).status,
              0);
  // What any program gets opening the planted link.
  ASSERT_LT(open(shared.file("out.tga").c_str(), O_WRONLY), 0);
  ASSERT_EQ(errno, EACCES);

  ScratchDir transfers;
  const std::string out_transfer = transfers.file("out");
  ASSERT_EQ(mkdir(out_transfer.c_str(), 0755), 0);
  ASSERT_EQ(run_program(MKSAMPLE_EXE, {"-s", "6x5", out_transfer}, "").status,
            0);
  const struct {
    std::vector<std::string> args;
    std::string refused;
  } cases[] = {
      {{sample_ldef(), sample_cel0(), shared.file("out.tga")},
       shared.file("out.tga")},
      // A link that leads nowhere yet: no file is made where it points.
      {{sample_ldef(), sample_cel0(), shared.file("new.tga")},
       shared.file("new.tga")},
      {{"--outdir", shared.path(), out_transfer}, shared.file("out.tga")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const RunResult r = run_valdoren(c.args, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "valdoren: " + c.refused + ": cannot write: Permission denied\n");
    EXPECT_TRUE(read_file(victim) == "root's own\n") << "written through";
    EXPECT_EQ(names_in(mine.path()), std::set<std::string>{"victim"});
    EXPECT_TRUE(is_link(shared.file("out.tga")));
    EXPECT_TRUE(is_link(shared.file("new.tga")));
  }
  EXPECT_EQ(names_in(shared.path()),
            (std::set<std::string>{"out.tga", "new.tga"}));

  // The dialogue opens what the kernel opens: the planted link does not.
  const SampleDir s;
  // The input ends at the prompt asked again.
  const RunResult asked = run_valdoren({}, "k" + s.ldef + "\n" + s.cel0 + "\n" +
                                               shared.file("out.tga") + "\n");
  EXPECT_EQ(asked.status, 1);
  EXPECT_NE(asked.out.find(dialogue::cannot_open(shared.file("out.tga"))),
            std::string::npos)
      << asked.out;
  EXPECT_TRUE(read_file(victim) == "root's own\n") << "written through";

  // The runner's own link there is his to follow.
  const std::string own = mine.write("own.tga", "old");
  shared.link("own.tga", own);
  const RunResult r =
      run_valdoren({sample_ldef(), sample_cel0(), shared.file("own.tga")}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(own) == expected);
  EXPECT_TRUE(is_link(shared.file("own.tga")));
}

// ---------------------------------------------------------------------------
// An image named as one of its own sidecars would be overwritten by it, or
// removed as an old one.

TEST(SidecarNames, AnImageNamedLikeItsOwnSidecar) {
  const Transfer t;
  const std::string expected = sample_image();
  const struct {
    const char *image;
    const char *sidecar; // the sidecar of that name
    const char *other;   // another of its sidecars' names
  } cases[] = {
      {"dem.prj", ".prj file", "dem.prw"},
      // The world file's extension is the first two letters and a 'w'.
      {"dem.raw", "world file", "dem.prj"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.image);
    ScratchDir dir;
    const std::string image = dir.file(c.image);
    const RunResult refused = run_valdoren({t.path(), image}, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "valdoren: " + image + ": is also the name of its " +
                               c.sidecar +
                               "; the sidecar would overwrite the image "
                               "(--no-georef writes the image alone)\n");
    EXPECT_TRUE(names_in(dir.path()).empty());

    // Alone, it stays, and an old sidecar of its own goes.
    dir.write(c.other, "old");
    const RunResult alone = run_valdoren({"--no-georef", t.path(), image}, "");
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(read_file(image) == expected);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.image});
  }
}

// ---------------------------------------------------------------------------
// Written through a link, the image goes to the file the link leads to, and
// its sidecars beside that file, replacing that file's old ones.

TEST(ThroughALink, TheSidecarsGoBesideTheFileWritten) {
  const Transfer t;
  const Expected e(t);
  const char *const sidecars[] = {"img.tgw", "img.tga.aux.xml", "img.prj"};
  const struct {
    const char *label;
    std::vector<std::pair<const char *, std::string>> links; // in out/
  } cases[] = {
      {"relative", {{"link.tga", "../data/img.tga"}}},
      {"two links", {{"link.tga", "chain.tga"}, {"chain.tga", "@/img.tga"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string out = dir.file("out"), data = dir.file("data");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    std::set<std::string> links;
    for (const auto &[name, target] : c.links) {
      const std::string to =
          target[0] == '@' ? data + target.substr(1) : target;
      ASSERT_EQ(symlink(to.c_str(), (out + "/" + name).c_str()), 0);
      links.insert(name);
    }
    dir.write("data/img.tga", "old image");
    for (const char *s : sidecars)
      dir.write(std::string("data/") + s, "old");

    const RunResult r = run_valdoren({t.path(), out + "/link.tga"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(out), links);
    EXPECT_TRUE(read_file(data + "/img.tga") == e.image);
    EXPECT_EQ(read_file(data + "/img.tgw"), e.world);
    EXPECT_EQ(read_file(data + "/img.tga.aux.xml"), e.aux);
    EXPECT_EQ(read_file(data + "/img.prj"), e.prj);
    EXPECT_EQ(names_in(data),
              (std::set<std::string>{"img.tga", "img.tgw", "img.tga.aux.xml",
                                     "img.prj"}));

    // The image alone: the old sidecars beside it go, whatever the link.
    const RunResult alone =
        run_valdoren({"--no-georef", t.path(), out + "/link.tga"}, "");
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(names_in(out), links);
    EXPECT_EQ(names_in(data), std::set<std::string>{"img.tga"});
  }
}

// ---------------------------------------------------------------------------
// The image and its sidecars go in place together: an old sidecar that the
// run may not replace or remove (another user's, in a sticky folder) stops
// it before anything moves.

TEST(InPlaceTogether, AnOldSidecarThatMayNotBeReplacedOrRemoved) {
  if (!can_run_as_nobody())
    return;
  const Transfer t;
  const struct {
    const char *label;
    std::vector<std::string> options;
    const char *root_file; // root's old file; the others are the runner's
    mode_t root_file_mode;
    const char *fault;
  } cases[] = {
      // Nobody may write it, yet may not rename over it.
      {"replaced",
       {},
       "o.tgw",
       0666,
       "cannot replace: Operation not permitted"},
      {"removed",
       {"--no-georef"},
       "o.tgw",
       0644,
       "cannot remove: Operation not permitted"},
      // The image is put in place last: the sidecars already moved go back.
      {"image replaced",
       {},
       "o.tga",
       0666,
       "cannot replace: Operation not permitted"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    make_sticky(dir);
    const std::string root_file = dir.write(c.root_file, "root's old");
    ASSERT_EQ(chmod(root_file.c_str(), c.root_file_mode), 0);
    std::set<std::string> names = {c.root_file};
    for (const char *name : {"o.tga", "o.tgw", "o.tga.aux.xml"})
      if (names.insert(name).second) {
        ASSERT_EQ(chown(dir.write(name, "old").c_str(), nobody, nobody), 0);
      }
    std::vector<std::string> args = c.options;
    args.push_back(t.path());
    args.push_back(dir.file("o.tga"));
    const RunResult r = as_nobody(VALDOREN_EXE, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + root_file + ": " + c.fault + "\n");
    for (const char *name : {"o.tga", "o.tgw", "o.tga.aux.xml"})
      EXPECT_TRUE(read_file(dir.file(name)) ==
                  (name == std::string(c.root_file) ? "root's old" : "old"))
          << name << " moved";
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"o.tga", "o.tga.aux.xml", "o.tgw"}));
  }
}

// ---------------------------------------------------------------------------
// A catalogue killed outright (SIGKILL: no handler runs) leaves no named
// temporary: each new file gets its name in one step, when complete.

TEST(Killed, ACatalogueLeavesNoNamedTemporary) {
#ifdef VALDOREN_PLAIN_POSIX
  GTEST_SKIP() << "this build names every new file: a kill that no handler "
                  "sees leaves the ones being written";
#endif
  const Transfer t;
  ScratchDir dir;
  std::vector<std::string> args = {"--outdir", dir.file("out"), "-j", "8"};
  for (int n = 0; n < 400; ++n)
    args.push_back(dir.link("t" + std::to_string(n), t.path()));
  int caught = 0, left = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const pid_t pid = start_program(VALDOREN_EXE, args);
    // Killed once some images are in place, while more are being written.
    for (int i = 0; i < 20000 && names_in(dir.file("out")).size() < 40; ++i)
      usleep(50);
    kill(pid, SIGKILL);
    const int status = wait_for(pid);
    if (WIFSIGNALED(status))
      ++caught;
    for (const std::string &name : names_in(dir.file("out"))) {
      if (name.rfind(".valdoren-", 0) == 0)
        ++left;
      unlink((dir.file("out") + "/" + name).c_str());
    }
  }
  EXPECT_GT(caught, 0) << "no run was killed before it ended";
  EXPECT_EQ(left, 0) << "named temporaries left by " << caught << " kills";
}

// ---------------------------------------------------------------------------
// A catalogue tries its images' names first and looks at one only where it
// is taken; what it then does is what one conversion to that path does: the
// same refusal, status and message, and the same files left, whatever
// stood at the image's name or a sidecar's.

// Each file and folder under `root`, as "path mode kind", a file's size and
// a hash of its bytes, a link's target; the root's own path taken out.
std::string tree_of(const std::string &root) {
  std::set<std::string> lines;
  std::error_code failed;
  for (auto it = std::filesystem::recursive_directory_iterator(root, failed);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(failed)) {
    const std::string path = it->path().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      continue;
    std::string line = path.substr(root.size()) + " " +
                       std::to_string(info.st_mode & 07777) + " ";
    if (S_ISLNK(info.st_mode)) {
      line += "link to " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      const std::string bytes = read_file(path);
      line += "file of " + std::to_string(bytes.size()) + " bytes, " +
              std::to_string(std::hash<std::string>{}(bytes));
    } else {
      line += S_ISDIR(info.st_mode) ? "folder" : "other";
    }
    lines.insert(line);
  }
  std::string listing;
  for (const std::string &line : lines)
    listing += line + "\n";
  return listing;
}

std::string without(std::string text, const std::string &part) {
  for (std::size_t at; (at = text.find(part)) != std::string::npos;)
    text.replace(at, part.size(), "ROOT");
  return text;
}

TEST(TakenNames, ACatalogueDoesWhatOneConversionToThatPathDoes) {
  const Transfer source;
  const Expected fresh(source);
  // What stands in ROOT/out (and ROOT/elsewhere) before the run; the
  // transfer is ROOT/t, a copy, and its image ROOT/out/t.tga.
  using Setup =
      std::function<void(const ScratchDir &root, const std::string &module)>;
  const struct {
    const char *what;
    Setup setup;
    std::vector<std::string> options;
  } cases[] = {
      {"nothing", [](const ScratchDir &, const std::string &) {}, {}},
      {"an older image and sidecars",
       [](const ScratchDir &root, const std::string &) {
         for (const char *n : {"t.tga", "t.tgw", "t.tga.aux.xml", "t.prj"})
           root.write(std::string("out/") + n, "old\n");
         chmod(root.file("out/t.tga").c_str(), 0640);
       },
       {}},
      {"older sidecars without their image",
       [](const ScratchDir &root, const std::string &) {
         for (const char *n : {"t.tgw", "t.tga.aux.xml", "t.prj"})
           root.write(std::string("out/") + n, "old\n");
       },
       {}},
      {"older sidecars, written alone",
       [](const ScratchDir &root, const std::string &) {
         for (const char *n : {"t.tgw", "t.tga.aux.xml", "t.prj"})
           root.write(std::string("out/") + n, "old\n");
       },
       {"--no-georef"}},
      {"a folder at the image's name",
       [](const ScratchDir &root, const std::string &) {
         mkdir(root.file("out/t.tga").c_str(), 0755);
       },
       {}},
      {"a folder at a sidecar's name",
       [](const ScratchDir &root, const std::string &) {
         mkdir(root.file("out/t.tga.aux.xml").c_str(), 0755);
       },
       {}},
      {"a FIFO at the image's name that nobody reads",
       [](const ScratchDir &root, const std::string &) {
         mkfifo(root.file("out/t.tga").c_str(), 0644);
       },
       {}},
      {"a link to an image in another folder",
       [](const ScratchDir &root, const std::string &) {
         mkdir(root.file("elsewhere").c_str(), 0755);
         root.write("elsewhere/real.tga", "old\n");
         root.write("elsewhere/real.tgw", "old\n");
         root.link("out/t.tga", root.file("elsewhere/real.tga"));
       },
       {}},
      {"a link that leads nowhere",
       [](const ScratchDir &root, const std::string &) {
         root.link("out/t.tga", root.file("nowhere.tga"));
       },
       {}},
      {"a sidecar linked to a file in another folder",
       [](const ScratchDir &root, const std::string &) {
         mkdir(root.file("elsewhere").c_str(), 0755);
         root.write("elsewhere/victim", "not ours\n");
         root.link("out/t.prj", root.file("elsewhere/victim"));
       },
       {}},
      {"the image a hard link to a module",
       [](const ScratchDir &root, const std::string &module) {
         link(module.c_str(), root.file("out/t.tga").c_str());
       },
       {}},
      {"a sidecar a hard link to a module",
       [](const ScratchDir &root, const std::string &module) {
         link(module.c_str(), root.file("out/t.tgw").c_str());
       },
       {}},
      {"a sidecar that already holds the new text",
       [&](const ScratchDir &root, const std::string &) {
         root.write("out/t.tgw", fresh.world);
       },
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string results[2];
    for (int catalogue = 0; catalogue < 2; ++catalogue) {
      ScratchDir root;
      std::filesystem::copy(source.path(), root.file("t"));
      std::string module;
      for (const auto &e : std::filesystem::directory_iterator(root.file("t")))
        if (e.path().string().find("LDEF") != std::string::npos)
          module = e.path().string();
      ASSERT_FALSE(module.empty());
      mkdir(root.file("out").c_str(), 0755);
      c.setup(root, module);
      std::vector<std::string> args = c.options;
      if (catalogue) {
        for (const std::string &a :
             {std::string("--outdir"), root.file("out"), root.file("t")})
          args.push_back(a);
      } else {
        args.push_back(root.file("t"));
        args.push_back(root.file("out/t.tga"));
      }
      const RunResult r = run_valdoren(args, "");
      results[catalogue] = "status " + std::to_string(r.status) + "\n" +
                           without(r.err, root.path()) +
                           without(tree_of(root.path()), root.path());
    }
    EXPECT_EQ(results[1], results[0]);
  }
}

} // namespace
