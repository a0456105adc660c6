// --mosaic: copies of the real transfer moved on the ground (RSDF), into
// other zones and datums (XREF), with other cells (CEL0), joined and
// compared with gdalbuildvrt's mosaic of the same transfers' CATD modules
// through tests/support/mosaic_compare.py; and what keeps a transfer out.
#include "harness.h"
#include "pack.h"
#include "sdts/cell_grid.h"
#include "sdts_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

const char *const kinds[] = {"CATD", "CATS", "CEL0", "DDDF", "DDOM", "DDSH",
                             "DQAA", "DQCG", "DQHL", "DQLC", "DQPA", "IDEN",
                             "IREF", "LDEF", "RSDF", "SPDM", "STAT", "XREF"};
constexpr int real_rows = 471, real_columns = 343;

std::string real(const std::string &kind) {
  return std::string(VALDOREN_DATA_DIR) + "/8821" + kind + ".DDF";
}

void replace_once(std::string &bytes, const std::string &from,
                  const std::string &to) {
  ASSERT_EQ(from.size(), to.size()); // the directories keep their lengths
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
}

// How a copy of the real transfer differs from it.
struct Quad {
  long east = 0, north = 0;   // metres moved, in whole metres
  std::string zone = "12";    // XREF's
  std::string datum = "NAS";  // XREF's: NAS NAD27, NAX NAD83
  std::string spacing = "30"; // IREF's cell size
  // Each cell as stored, by row and column.
  std::function<void(int, int, std::int16_t &)> cells;
  // Else, when this is not 0: the cells as 32-bit floats (BFP32), each
  // valid one this much above the real one.
  float floats = 0;
};

// The real transfer's cells as 32-bit floats, `above` added to each valid
// one.
std::string float_cells(float above) {
  std::ifstream ldef(real("LDEF"), std::ios::binary);
  const sdts::LayerCounts counts = sdts::read_layer_counts(ldef, "LDEF");
  std::ifstream cel0(real("CEL0"), std::ios::binary);
  const HeightGrid grid = sdts::read_cell_grid(cel0, "CEL0", counts, {}, {});
  std::vector<std::vector<float>> rows(static_cast<std::size_t>(grid.rows));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < static_cast<std::size_t>(grid.columns); ++j) {
      const std::size_t k = i * static_cast<std::size_t>(grid.columns) + j;
      rows[i].push_back(grid.valid[k] ? grid.values[k] + above
                                      : grid.values[k]);
    }
  return sdts_writer::cel0_float_module(rows, sdts_writer::Layout::RThenBare,
                                        sdts_writer::length_digits_10m);
}

// The real transfer's corner in its RSDF module, as written.
std::string corner(long east, long north) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld.00000000", 659010 + east);
  std::string out = text;
  std::snprintf(text, sizeof text, "%ld.00000000", 4929360 + north);
  return out + "\x1f" + text;
}

// The folder `name` in `dir`: every module of the real transfer, changed
// as `q` says.
std::string write_quad(const ScratchDir &dir, const std::string &name,
                       const Quad &q) {
  ::mkdir(dir.file(name).c_str(), 0755);
  for (const char *kind : kinds) {
    std::string bytes = read_file(real(kind));
    const std::string k = kind;
    if (k == "RSDF")
      replace_once(bytes, corner(0, 0), corner(q.east, q.north));
    if (k == "XREF")
      replace_once(bytes,
                   "UTM\x1fNAS\x1f"
                   "12",
                   "UTM\x1f" + q.datum + "\x1f" + q.zone);
    if (k == "IREF" && q.spacing != "30")
      for (int i = 0; i < 2; ++i)
        replace_once(bytes,
                     "\x1f"
                     "30.00000000",
                     "\x1f" + q.spacing + ".00000000");
    if (k == "CEL0" && q.cells) {
      // The USGS layout: an 'R' record, then field areas alone laid out as
      // its own, each row's cells last before the field terminator.
      const std::size_t ddr = std::stoul(bytes.substr(0, 5));
      const std::size_t first = std::stoul(bytes.substr(ddr, 5));
      const std::size_t area = first - std::stoul(bytes.substr(ddr + 12, 5));
      for (int r = 0; r < real_rows; ++r) {
        const std::size_t end =
            ddr + first + static_cast<std::size_t>(r) * area - 1;
        const std::size_t start = end - 2 * real_columns;
        for (int c = 0; c < real_columns; ++c) {
          const std::size_t at = start + 2 * static_cast<std::size_t>(c);
          auto v = static_cast<std::int16_t>(
              (static_cast<unsigned char>(bytes[at]) << 8) |
              static_cast<unsigned char>(bytes[at + 1]));
          q.cells(r, c, v);
          bytes[at] = static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
          bytes[at + 1] = static_cast<char>(v & 0xff);
        }
      }
    }
    if (k == "CEL0" && q.floats != 0)
      bytes = float_cells(q.floats);
    if (k == "DDSH" && q.floats != 0)
      bytes = sdts_writer::ddsh_module("BFP32", "METERS");
    dir.write(name + "/8821" + k + ".DDF", bytes);
  }
  return dir.file(name);
}

std::string catd(const std::string &folder) { return folder + "/8821CATD.DDF"; }

RunResult compare(const std::vector<std::string> &args) {
  std::vector<std::string> all = {std::string(VALDOREN_SOURCE_DIR) +
                                  "/tests/support/mosaic_compare.py"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/usr/bin/python3", all, "", 120);
}

// The mosaic of `transfers` as a GeoTIFF, and gdalbuildvrt's of the same
// (`catds`, the transfers' CATD modules, in the same order).
void expect_as_gdalbuildvrt(const std::vector<std::string> &transfers,
                            const std::vector<std::string> &catds) {
  ScratchDir out;
  std::vector<std::string> args = {"--mosaic", out.file("m.tif")};
  args.insert(args.end(), transfers.begin(), transfers.end());
  const RunResult r = run_valdoren(args, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (!outside_tool("gdalbuildvrt"))
    return;
  std::vector<std::string> c = {"tif", out.file("m.tif")};
  c.insert(c.end(), catds.begin(), catds.end());
  const RunResult g = compare(c);
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_EQ(g.out, "same\n") << g.err;
}

Quad at(long column, long row) {
  Quad q;
  q.east = column * 30;
  q.north = -row * 30;
  return q;
}

bool valid(std::int16_t v) { return v > -32766; }

} // namespace

TEST(Mosaic, ABlockOfTwoByTwoIsGdalbuildvrtsAndVerboseListsEachPlace) {
  ScratchDir dir;
  std::vector<std::string> quads, catds;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      quads.push_back(write_quad(dir,
                                 "q" + std::to_string(r) + std::to_string(c),
                                 at(c * real_columns, r * real_rows)));
      catds.push_back(catd(quads.back()));
    }
  expect_as_gdalbuildvrt(quads, catds);

  ScratchDir out;
  std::vector<std::string> args = {"-v", "--mosaic=" + out.file("m.tif")};
  args.insert(args.end(), quads.begin(), quads.end());
  const RunResult r = run_valdoren(args, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string places =
      "mosaic:  4 transfers on the grid of " + quads[0] +
      ", 942 rows by 686 columns\n"
      "transfer 1:  " +
      quads[0] +
      " at row 0, column 0, 471 rows by 343 columns\n"
      "transfer 2:  " +
      quads[1] +
      " at row 0, column 343, 471 rows by 343 columns\n"
      "transfer 3:  " +
      quads[2] +
      " at row 471, column 0, 471 rows by 343 columns\n"
      "transfer 4:  " +
      quads[3] + " at row 471, column 343, 471 rows by 343 columns\n";
  EXPECT_EQ(r.out.substr(0, places.size()), places) << r.out;
}

TEST(Mosaic, OverlapsAgreeingOrNotAreAsGdalbuildvrtsWithVoidGivingWay) {
  ScratchDir dir;
  // The second lies 100 columns east and 150 rows south of the first, an
  // overlap of 243 x 321 cells.
  const std::string first = write_quad(dir, "first", at(0, 0));
  const std::string same = write_quad(dir, "same", at(100, 150));
  Quad higher = at(100, 150);
  // Valid cells 50 higher, and a patch of void and fill inside the overlap
  // where the first transfer's cells must show through.
  higher.cells = [](int r, int c, std::int16_t &v) {
    if (r >= 100 && r < 120 && c >= 100 && c < 140)
      v = c % 2 ? -32767 : -32766;
    else if (valid(v))
      v = static_cast<std::int16_t>(v + 50);
  };
  const std::string differs = write_quad(dir, "differs", higher);
  const struct {
    const char *name;
    std::vector<std::string> transfers;
  } cases[] = {
      {"agreeing", {first, same}},
      {"later wins", {first, differs}},
      {"earlier under the later", {differs, first}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> catds;
    for (const std::string &t : c.transfers)
      catds.push_back(catd(t));
    expect_as_gdalbuildvrt(c.transfers, catds);
  }
}

TEST(Mosaic, FloatCellsStayFloats) {
  ScratchDir dir;
  Quad first = at(0, 0), second = at(200, 100);
  first.floats = 0.25f;
  second.floats = 0.75f;
  const std::string a = write_quad(dir, "a", first);
  const std::string b = write_quad(dir, "b", second);
  expect_as_gdalbuildvrt({a, b}, {catd(a), catd(b)});
}

TEST(Mosaic, AnArchiveAmongFolders) {
  ScratchDir dir;
  const std::string west = write_quad(dir, "west", at(0, 0));
  const std::string east = write_quad(dir, "east", at(real_columns, 0));
  std::vector<pack::Member> members;
  for (const char *kind : kinds)
    members.push_back(pack::file(std::string("east/8821") + kind + ".DDF",
                                 east + "/8821" + kind + ".DDF"));
  pack::write(dir.file("east.tar.gz"), pack::Kind::TarGz, members);
  expect_as_gdalbuildvrt({west, dir.file("east.tar.gz")},
                         {catd(west), catd(east)});
}

TEST(Mosaic, ThePictureOfABlockIsTheMapOverTheMosaicsExtremes) {
  if (!outside_tool("gdalbuildvrt"))
    return;
  ScratchDir dir;
  // The eastern quad 200 higher, so that the mosaic's extremes are neither
  // quad's own.
  Quad raised = at(real_columns, 0);
  raised.cells = [](int, int, std::int16_t &v) {
    if (valid(v))
      v = static_cast<std::int16_t>(v + 200);
  };
  const std::string west = write_quad(dir, "west", at(0, 0));
  const std::string east = write_quad(dir, "east", raised);
  const RunResult r =
      run_valdoren({"-v", "--mosaic", dir.file("m.tga"), west, east}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult g = compare(
      {"tga", dir.file("m.tga"), dir.file("cells"), catd(west), catd(east)});
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  const std::vector<std::string> extremes = lines_of(g.out);
  ASSERT_EQ(extremes.size(), 2u);
  EXPECT_EQ(extremes[0], "1520 2026");
  EXPECT_NE(r.out.find("max_elevation is:  2026\nmin_elevation is:  1520\n"),
            std::string::npos)
      << r.out;

  // gdalbuildvrt's cells as one transfer, through the single transfer's
  // picture: the same image, byte for byte.
  const std::string cells = read_file(dir.file("cells"));
  ASSERT_EQ(cells.size(), 2u * 471 * 686);
  std::vector<std::vector<std::int16_t>> rows(471);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < 686; ++j) {
      const std::size_t k = 2 * (i * 686 + j);
      rows[i].push_back(static_cast<std::int16_t>(
          (static_cast<unsigned char>(cells[k]) << 8) |
          static_cast<unsigned char>(cells[k + 1])));
    }
  ScratchDir one;
  one.write("ONE_LDEF.DDF", sdts_writer::ldef_module(471, 686));
  one.write("ONE_CEL0.DDF",
            sdts_writer::cel0_module(rows, sdts_writer::Layout::AllD,
                                     sdts_writer::length_digits_10m));
  const RunResult single = run_valdoren(
      {one.file("ONE_LDEF.DDF"), one.file("ONE_CEL0.DDF"), one.file("o.tga")},
      "");
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(read_file(dir.file("m.tga")), read_file(one.file("o.tga")));

  // --range spans it all the same.
  const RunResult ranged = run_valdoren(
      {"--range", "1000", "3000", "--mosaic", dir.file("r.tga"), west, east},
      "");
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  const RunResult single_ranged =
      run_valdoren({"--range", "1000", "3000", one.file("ONE_LDEF.DDF"),
                    one.file("ONE_CEL0.DDF"), one.file("r.tga")},
                   "");
  ASSERT_EQ(single_ranged.status, 0) << single_ranged.err;
  EXPECT_EQ(read_file(dir.file("r.tga")), read_file(one.file("r.tga")));
}

TEST(Mosaic, ATransferOffTheGridOrTooLargeAMosaicStopsBeforeAnythingIsWritten) {
  ScratchDir dir;
  const std::string grid = write_quad(dir, "grid", at(0, 0));
  Quad zone = at(real_columns, 0);
  zone.zone = "13";
  Quad datum = at(real_columns, 0);
  datum.datum = "NAX";
  Quad ten = at(real_columns, 0);
  ten.spacing = "10";
  Quad half = at(real_columns, 0);
  half.east += 15;
  const std::string floats = write_quad(dir, "floats", at(real_columns, 0));
  dir.write("floats/8821DDSH.DDF", sdts_writer::ddsh_module("BFP32", "METERS"));
  const std::string feet = write_quad(dir, "feet", at(real_columns, 0));
  dir.write("feet/8821DDSH.DDF", sdts_writer::ddsh_module("BI16", "FEET"));
  const std::string unplaced = write_quad(dir, "unplaced", at(real_columns, 0));
  std::remove((unplaced + "/8821XREF.DDF").c_str());
  const std::string tail =
      "; valdoren does not reproject or resample a transfer (gdalwarp does)";
  const struct {
    std::string transfer, output, line;
  } cases[] = {
      {write_quad(dir, "zone", zone), "m.tif",
       ": is in UTM zone 13, the mosaic's grid (" + grid + ") in zone 12" +
           tail},
      {write_quad(dir, "datum", datum), "m.tif",
       ": is on the datum NAD83, the mosaic's grid (" + grid + ") on NAD27" +
           tail},
      {write_quad(dir, "ten", ten), "m.tga",
       ": has cells of 10 m, the mosaic's grid (" + grid + ") of 30 m" + tail},
      {write_quad(dir, "half", half), "m.tif",
       ": lies off the mosaic's grid (" + grid +
           "): its corner is 0.5 of a cell east and 0 of a cell south of a "
           "cell's corner" +
           tail},
      {floats, "m.tif",
       ": holds 32-bit float (BFP32) cells, the mosaic's grid (" + grid +
           ") 16-bit (BI16) ones" + tail},
      {feet, "m.tif",
       ": holds heights in feet, the mosaic's grid (" + grid + ") in metres" +
           tail},
      // 10,000 rows and columns apart: over 100,000,000 cells.
      {write_quad(dir, "far", at(-10000, -10000)), "m.tif",
       "m.tif: a mosaic of 10471 rows by 10343 columns is larger than the "
       "100000000 cells valdoren holds"},
      {unplaced, "m.tif",
       ": cannot be placed in a mosaic: no XREF module 8821XREF.DDF beside "
       "the LDEF module (in any letter case)"},
      {write_quad(dir, "wide", at(-16100, 0)), "m.tga",
       "m.tga: a mosaic of 471 rows by 16443 columns is larger than a "
       "picture holds (32767 rows, 16365 columns); a tif holds it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.transfer);
    ScratchDir out;
    const RunResult r =
        run_valdoren({"--mosaic", out.file(c.output), grid, c.transfer}, "");
    EXPECT_EQ(r.status, 1);
    const std::string line =
        c.line[0] == ':' ? c.transfer + c.line : out.file(c.line);
    EXPECT_EQ(r.err, "valdoren: " + line + "\n");
    EXPECT_TRUE(names_in(out.path()).empty());
  }
  // Nor over one of the transfers' modules.
  const RunResult over =
      run_valdoren({"-f", "tif", "--mosaic", grid + "/8821CEL0.DDF", grid}, "");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "valdoren: " + grid +
                          "/8821CEL0.DDF: is the CEL0 module; the mosaic "
                          "would destroy it\n");
  EXPECT_EQ(read_file(grid + "/8821CEL0.DDF"), read_file(real("CEL0")));
  // A mosaic that wide is a tif's to hold.
  ScratchDir out;
  const RunResult wide =
      run_valdoren({"--mosaic", out.file("w.tif"), grid, dir.file("wide")}, "");
  EXPECT_EQ(wide.status, 0) << wide.err;
}

TEST(Mosaic, ACommandLineThatCannotBeAMosaicIsAUsageError) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--mosaic", "m.tif"},
        std::vector<std::string>{"--mosaic=", "t"},
        std::vector<std::string>{"--mosaic", "m.tif", "--outdir", "d", "t"},
        std::vector<std::string>{"--mosaic", "m.tif", "-j2", "t"},
        std::vector<std::string>{"--mosaic", "m.tif", "-"},
        std::vector<std::string>{"--mosaic", "m.jpg", "t"}}) {
    SCOPED_TRACE(bracketed(args));
    expect_usage_error(run_valdoren(args, ""));
  }
}

// The heightmaps of a block: the png's heights (value x Scale + Offset)
// are gdalbuildvrt's cells within half a step, placed as the VRT is; the
// r16 holds the png's values, and png8 the TGA's levels, north row first.
TEST(Mosaic, HeightmapsOfABlockAreGdalbuildvrtsOnOneScale) {
  ScratchDir dir;
  std::vector<std::string> quads, catds;
  for (int c = 0; c < 2; ++c) {
    Quad q = at(c * real_columns, c * 100);
    // The second quad higher, so that one scale must span both.
    if (c == 1)
      q.cells = [](int, int, std::int16_t &v) {
        if (valid(v))
          v = static_cast<std::int16_t>(v + 700);
      };
    quads.push_back(write_quad(dir, "h" + std::to_string(c), q));
    catds.push_back(catd(quads.back()));
  }
  ScratchDir out;
  for (const char *name : {"m.png", "m.r16", "m.tga", "p.png"}) {
    std::vector<std::string> args = {"--mosaic", out.file(name)};
    if (std::string(name) == "p.png")
      args.insert(args.begin(), {"-f", "png8"});
    args.insert(args.end(), quads.begin(), quads.end());
    const RunResult r = run_valdoren(args, "");
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }
  for (const char *sidecar : {"m.pgw", "m.png.aux.xml", "m.prj", "m.r16w",
                              "m.r16.aux.xml", "p.pgw", "p.prj"})
    EXPECT_TRUE(file_exists(out.file(sidecar))) << sidecar;
  if (!outside_tool("gdalbuildvrt"))
    return;
  std::vector<std::string> c = {"png", out.file("m.png")};
  c.insert(c.end(), catds.begin(), catds.end());
  const RunResult g = compare(c);
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_EQ(g.out, "same\n") << g.err;

  // The raw file is the png's values; png8 is the TGA's rows from the
  // north. Pillow reads both PNGs.
  const RunResult p = run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys, numpy\n"
       "from PIL import Image\n"
       "png = numpy.array(Image.open(sys.argv[1])).astype('<u2')\n"
       "raw = numpy.fromfile(sys.argv[2], '<u2').reshape(png.shape)\n"
       "tga = numpy.array(Image.open(sys.argv[3]))\n"
       "p8 = numpy.array(Image.open(sys.argv[4]))\n"
       "print(numpy.array_equal(png, raw), numpy.array_equal(tga, p8))\n",
       out.file("m.png"), out.file("m.r16"), out.file("m.tga"),
       out.file("p.png")},
      "", 60);
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "True True\n");
}

// A game engine's heightmap of a mosaic spans the whole block: its JSON
// gives the block's extent, and the image the size that holds it.
TEST(Mosaic, AHeightmapForAnEngineSpansTheWholeBlock) {
  ScratchDir dir;
  std::vector<std::string> quads;
  for (int c = 0; c < 2; ++c)
    quads.push_back(
        write_quad(dir, "e" + std::to_string(c), at(c * real_columns, 0)));
  ScratchDir out;
  std::vector<std::string> args = {"--heightmap=unity", "--mosaic",
                                   out.file("m.r16")};
  args.insert(args.end(), quads.begin(), quads.end());
  const RunResult r = run_valdoren(args, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // 471 rows by 686 columns: Unity's 1025 holds both.
  EXPECT_EQ(read_file(out.file("m.r16")).size(), 2u * 1025 * 1025);
  const std::string json = read_file(out.file("m.r16.json"));
  EXPECT_NE(json.find("\"resolution\": [1025, 1025]"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"width_m\": 20550"), std::string::npos) << json;
  EXPECT_NE(json.find("\"length_m\": 14100"), std::string::npos) << json;
  EXPECT_EQ(names_in(out.path()),
            (std::set<std::string>{"m.r16", "m.r16.json"}));
}
