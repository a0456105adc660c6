// Archives that come as streams: standard input, a pipe, a FIFO, /dev/stdin,
// /dev/fd/N and process substitution give the image the same archive gives
// as a file, in every compression libarchive reads; what cannot be read
// from a stream, or at all, is told as such, and the limits hold.
#include "harness.h"
#include "pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<pack::Member> &sample_transfer() {
  static const std::vector<pack::Member> members = {
      pack::file("0042CEL0.DDF", sample_cel0()),
      pack::file("0042LDEF.DDF", sample_ldef())};
  return members;
}

// A cell module of about 9 MB, past what a regular file's reader keeps in
// memory, so that only a second reading of the archive could give it there.
const std::vector<pack::Member> &big_transfer() {
  static const std::vector<pack::Member> members = [] {
    ScratchDir dir;
    const RunResult r = run_program(
        MKSAMPLE_EXE, {"-s", "9000x499", "-p", "big0", dir.path()}, "", 60);
    if (r.status != 0)
      throw std::runtime_error("mksample: " + r.err);
    return std::vector<pack::Member>{
        {"big0CEL0.DDF", read_file(dir.file("big0CEL0.DDF")), 0},
        {"big0LDEF.DDF", read_file(dir.file("big0LDEF.DDF")), 0}};
  }();
  return members;
}

// A shell line run with $1 the program, $2 the archive (a regular file) and
// $3 the image.
RunResult shell(const std::string &line, const std::string &archive,
                const std::string &image, double timeout = 30) {
  return run_program("/bin/bash",
                     {"-c", line, "bash", VALDOREN_EXE, archive, image}, "",
                     timeout);
}

struct Route {
  const char *label;
  const char *line;
};

const Route routes[] = {
    {"StandardInput", "cat \"$2\" | \"$1\" - \"$3\""},
    {"StandardInputAndOutput", "cat \"$2\" | \"$1\" - - > \"$3\""},
    {"DevStdin", "cat \"$2\" | \"$1\" /dev/stdin \"$3\""},
    {"DevFd", "cat \"$2\" | \"$1\" /dev/fd/3 \"$3\" 3<&0"},
    {"ProcessSubstitution", "\"$1\" <(cat \"$2\") \"$3\""},
    // The writer comes after the program has opened the FIFO.
    {"Fifo", "f=\"$3.fifo\"; mkfifo \"$f\" || exit 9; "
             "(sleep 0.3; cat \"$2\" > \"$f\") & \"$1\" \"$f\" \"$3\"; "
             "s=$?; wait; rm -f \"$f\"; exit $s"},
};

struct Packing {
  const char *label;
  pack::Kind kind;
  bool big;
};

// Every way in, for each kind of archive the tests can write, the small
// transfer and the big one: the image is the one of the archive as a file.
TEST(ArchiveStreams, EveryRouteGivesTheFilesImage) {
  const Packing packings[] = {{"Tar", pack::Kind::Tar, false},
                              {"TarGz", pack::Kind::TarGz, false},
                              {"TarBz2", pack::Kind::TarBz2, false},
                              {"TarXz", pack::Kind::TarXz, false},
                              {"Zip", pack::Kind::Zip, false},
                              {"ZipStored", pack::Kind::ZipStored, false},
                              {"BigTarGz", pack::Kind::TarGz, true},
                              {"BigZip", pack::Kind::Zip, true}};
  for (const Packing &p : packings) {
    ScratchDir dir;
    const std::string archive = dir.file("t.archive");
    pack::write(archive, p.kind, p.big ? big_transfer() : sample_transfer());
    const RunResult file =
        run_valdoren({archive, dir.file("file.tga")}, "", 30);
    ASSERT_EQ(file.status, 0) << p.label << ": " << file.err;
    const std::string image = read_file(dir.file("file.tga"));
    for (const Route &route : routes) {
      SCOPED_TRACE(std::string(p.label) + " " + route.label);
      const std::string out = dir.file("o.tga");
      const RunResult r = shell(route.line, archive, out);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      ASSERT_TRUE(file_exists(out));
      EXPECT_TRUE(read_file(out) == image);
      std::remove(out.c_str());
    }
  }
}

// The compressions of the outside tools, each read from a pipe and as a
// file.
TEST(ArchiveStreams, CompressionsOfOtherTools) {
  struct Tool {
    const char *program;
    const char *line; // $4 the tar
  };
  const Tool tools[] = {
      {"zstd", "zstd -q -c \"$4\" | \"$1\" - \"$3\""},
      {"lz4", "lz4 -q -c \"$4\" | \"$1\" - \"$3\""},
      {"compress", "compress -c \"$4\" | \"$1\" - \"$3\""},
      {"lzma", "lzma -c \"$4\" | \"$1\" - \"$3\""},
      {"lzip", "lzip -c \"$4\" | \"$1\" - \"$3\""},
  };
  ScratchDir dir;
  const std::string tar = dir.file("t.tar");
  pack::write(tar, pack::Kind::Tar, sample_transfer());
  ASSERT_EQ(run_valdoren({tar, dir.file("plain.tga")}, "").status, 0);
  const std::string image = read_file(dir.file("plain.tga"));
  for (const Tool &t : tools) {
    SCOPED_TRACE(t.program);
    if (find_program(t.program).empty()) {
      if (std::getenv("VALDOREN_REQUIRE_TOOLS"))
        ADD_FAILURE() << t.program << " is not installed";
      continue;
    }
    const std::string out = dir.file("o.tga");
    // As a file too, through the same tool.
    const std::string line =
        std::string(t.line) + " && " + t.program +
        " -c \"$4\" > \"$4.c\" && \"$1\" \"$4.c\" \"$3.2\"";
    const RunResult r = run_program(
        "/bin/bash", {"-c", line, "bash", VALDOREN_EXE, "", out, tar}, "", 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_exists(out) && read_file(out) == image);
    EXPECT_TRUE(file_exists(out + ".2") && read_file(out + ".2") == image);
    std::remove(out.c_str());
    std::remove((out + ".2").c_str());
  }
}

// A stored zip whose local headers give no sizes, as some writers leave
// them: the central directory at its end has them. As a file it converts;
// as a stream its members read as empty, and that is said.
std::string zip_sized_at_its_end() {
  ScratchDir dir;
  const std::string zip = dir.file("t.zip");
  pack::write(zip, pack::Kind::ZipStored, sample_transfer());
  std::string bytes = read_file(zip);
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 4)) {
    // No data descriptor after the member either.
    bytes[at + 6] = static_cast<char>(bytes[at + 6] & ~0x08);
    bytes.replace(at + 18, 8, std::string(8, '\0'));
  }
  return bytes;
}

struct Refused {
  const char *label;
  std::string bytes;   // on standard input
  const char *message; // after "valdoren: standard input: "
};

// What a stream cannot give: one line naming standard input, status 1, no
// image.
TEST(ArchiveStreams, WhatAStreamCannotGiveIsTold) {
  ScratchDir dir;
  const std::string gz = dir.file("t.tar.gz");
  pack::write(gz, pack::Kind::TarGz, sample_transfer());
  const std::string whole = read_file(gz);
  const Refused cases[] = {
      {"Empty", "", "empty, where a tar or zip archive was to come"},
      {"Text", "plain text\n",
       "not a tar or zip archive, the only thing read from a pipe or other "
       "stream"},
      // libarchive reads these only through an outside program, which this
      // one never runs.
      {"Lrzip", std::string("LRZI\0\x06", 6) + std::string(100, 'x'),
       "lrzip is not supported by this libarchive"},
      {"Grzip", std::string("GRZipII\0\x02\x04:)", 12) + std::string(100, 'x'),
       "grzip is not supported by this libarchive"},
      {"Truncated", whole.substr(0, whole.size() / 2), "damaged archive: "},
      {"ZipSizedAtItsEnd", zip_sized_at_its_end(),
       "member 0042CEL0.DDF reads as empty from a stream: this zip may give "
       "its size only in its central directory, at its end; give the archive "
       "as a file\n"},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = dir.file("o.tga");
    const RunResult r = run_valdoren({"-", out}, c.bytes, 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.rfind(std::string("valdoren: standard input: ") + c.message, 0),
        0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(file_exists(out));
  }
  // As a file, the zip converts, and the unsupported compression is named.
  const std::string zip = dir.write("t.zip", zip_sized_at_its_end());
  EXPECT_EQ(run_valdoren({zip, dir.file("z.tga")}, "").status, 0);
  const std::string lrz = dir.write("t.lrz", cases[2].bytes);
  const RunResult r = run_valdoren({lrz, dir.file("l.tga")}, "");
  EXPECT_EQ(r.err, "valdoren: " + lrz +
                       ": lrzip is not supported by this libarchive\n");
}

// The decompression limit, the bound on a member's declared size and the
// bound on names hold for a stream as for a file.
TEST(ArchiveStreams, TheLimitsHold) {
  const ScopedEnv limit("VALDOREN_TEST_DECOMPRESSION_LIMIT", "16777216");
  std::vector<pack::Member> names = sample_transfer();
  for (int i = 0; i < 800; ++i)
    names.push_back(
        {std::to_string(i) + std::string(100000, 'n') + "/0042CATD.DDF", "x",
         0});
  const std::uint64_t petabyte = std::uint64_t{1} << 50;
  struct Case {
    const char *label;
    pack::Kind kind;
    std::vector<pack::Member> members;
    std::string message;
  };
  const Case cases[] = {
      {"Bomb",
       pack::Kind::TarBz2,
       {sample_transfer()[0],
        sample_transfer()[1],
        {"zeros", "", std::size_t{64} << 20}},
       "more than 16 MiB of content after decompression, the most this "
       "program reads from one archive\n"},
      {"ZipBomb",
       pack::Kind::Zip,
       {{"0042CEL0.DDF", "", std::size_t{64} << 20}, sample_transfer()[1]},
       "more than 16 MiB of content after decompression, the most this "
       "program reads from one archive\n"},
      {"Petabyte",
       pack::Kind::Tar,
       {{"0042CEL0.DDF", read_file(sample_cel0()), 0, petabyte},
        sample_transfer()[1]},
       "member 0042CEL0.DDF declares " + std::to_string(petabyte) +
           " bytes, more than any module holds (3276767232)\n"},
      {"Names", pack::Kind::TarGz, names,
       "more than 1 MiB of names of members that may be modules: no "
       "transfer has so many\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string archive = dir.file("t.archive");
    pack::write(archive, c.kind, c.members);
    const RunResult r =
        run_valdoren({"-", dir.file("o.tga")}, read_file(archive), 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: standard input: " + c.message);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"t.archive"});
  }
}

// `-` as the input on a terminal is refused as `-` as the output is, and so
// is a terminal named as the archive: nothing is read from the keyboard.
TEST(ArchiveStreams, ATerminalIsRefused) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  ScratchDir dir;
  const std::string out = dir.file("o.tga");
  struct Case {
    const char *line;
    std::string shown;
  };
  const Case cases[] = {{"exec < \"$4\"; \"$1\" - \"$3\"", "standard input"},
                        {"\"$1\" \"$4\" \"$3\" < /dev/null", slave}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const RunResult r = run_program(
        "/bin/bash", {"-c", c.line, "bash", VALDOREN_EXE, "", out, slave}, "",
        10);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "valdoren: " + c.shown +
                         ": is a terminal; give the archive on a pipe or as "
                         "a file\n");
    EXPECT_FALSE(file_exists(out));
  }
  ::close(master);
}

// Standard input that is a file is read from where it stands, as tar reads
// it: what a script has read off it first is not the archive's. A file
// there that is no archive, or nothing from where it stands, is told as
// standard input's, as a stream's is.
TEST(ArchiveStreams, StandardInputAsAFileIsReadFromWhereItStands) {
  ScratchDir dir;
  const std::string header(100, 'h');
  const char *const after_header =
      "{ dd bs=100 count=1 of=/dev/null 2>/dev/null; \"$1\" - \"$3\"; } < "
      "\"$2\"";
  const std::string image = sample_image();
  const std::string out = dir.file("o.tga");
  const Packing packings[] = {{"Tar", pack::Kind::Tar, false},
                              {"TarGz", pack::Kind::TarGz, false},
                              {"Zip", pack::Kind::Zip, false}};
  for (const Packing &p : packings) {
    SCOPED_TRACE(p.label);
    pack::write(dir.file("t.archive"), p.kind, sample_transfer());
    const std::string in =
        dir.write("in", header + read_file(dir.file("t.archive")));
    const RunResult r = shell(after_header, in, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(out) == image);
    std::remove(out.c_str());
  }
  const Refused cases[] = {
      {"Text", "plain text\n",
       "not a tar or zip archive, the only thing read from standard input"},
      {"Empty", "", "empty, where a tar or zip archive was to come"},
      {"NothingWhereItStands", header,
       "empty, where a tar or zip archive was to come"}};
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = dir.write("in", c.bytes);
    const RunResult r = shell(
        c.bytes == header ? after_header : "\"$1\" - \"$3\" < \"$2\"", in, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("valdoren: standard input: ") + c.message + "\n");
    EXPECT_FALSE(file_exists(out));
  }
}

// A sparse member from a stream takes the memory of the bytes it holds, not
// of the size it declares, as it does from a file: a cell module declaring
// 1000 MiB in a .tar.gz of a few kilobytes converts from a pipe within 256
// MiB of address space.
TEST(ArchiveStreams, ASparseMemberTakesTheMemoryOfItsBytes) {
  ScratchDir dir;
  const std::string archive = dir.file("t.tar.gz");
  pack::write(
      archive, pack::Kind::TarGz,
      {{"0042CEL0.DDF", read_file(sample_cel0()), 0, std::uint64_t{1000} << 20},
       sample_transfer()[1]});
  RunLimits limits;
#ifndef VALDOREN_ASAN // its shadow memory takes more address space than that
  limits.address_space = rlim_t{256} << 20;
#endif
  const std::string image = sample_image();
  const std::string out = dir.file("o.tga");
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "file");
    const RunResult r =
        piped ? run_valdoren({"-", out}, read_file(archive), 30, limits)
              : run_valdoren({archive, out}, "", 30, limits);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(out) == image);
    std::remove(out.c_str());
  }
}

} // namespace
