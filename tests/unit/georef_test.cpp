// The reference modules read into a placement, what is refused, and the
// sidecars' texts.
#include "georef/crs.h"
#include "georef/reference.h"
#include "georef/sidecars.h"
#include "harness.h"
#include "io/errors.h"
#include "reference_modules.h"
#include "sdts/iref.h"
#include "sdts/ldef.h"
#include "sdts/rsdf.h"
#include "sdts/xref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace reference_modules;

namespace {

// Each module read from its bytes by its reader, then judged, as the
// sidecars take them.
constexpr const char *shown = "0042M.DDF";
// The file name goes to both the reader and the judging step, so a refusal from either one opens
// with "0042M.DDF: ", the prefix the Refused tests compare against.
georef::InternalReference iref_of(const std::string &bytes) {
  std::istringstream in(bytes);
  return georef::internal_reference(sdts::read_iref(in, shown), shown);
}
// Unlike its neighbours this has no second judging step: the raster refusals in the table below,
// such as a start corner of "BL" or an empty X, must come out of the reader itself.
georef::RasterDefinition rsdf_of(const std::string &bytes) {
  std::istringstream in(bytes);
  return sdts::read_rsdf(in, shown);
}
georef::ExternalReference xref_of(const std::string &bytes) {
  std::istringstream in(bytes);
  return georef::external_reference(sdts::read_xref(in, shown), shown);
}
georef::CellPoint cell_point_of(const std::string &bytes) {
  std::istringstream in(bytes);
  return georef::cell_point(sdts::read_ldef(in, shown), shown);
}

TEST(Georeference, RealsAndBinaryAddressesPlaceTheCorner) {
  // Scales, origins and spacings all differ between x and y, so a placement that mixed up the two
  // axes could not give the expected numbers.
  Iref scaled;
  scaled.sfax = "0.5";
  scaled.sfay = "2";
  scaled.xorg = "100000";
  scaled.yorg = "4000000";
  scaled.xhrs = "10";
  scaled.yhrs = "20";
  const georef::InternalReference iref = iref_of(iref_module(scaled));
  const georef::ExternalReference xref =
      xref_of(xref_module("UTM", "NAX", "17"));
  EXPECT_EQ(xref.datum, georef::Datum::Nad83);
  EXPECT_EQ(xref.zone, 17);

  // x = 0.5 * 2000 + 100000, y = 2 * -300 + 4000000: the cell's centre;
  // the corner lies half a cell left and up.
  for (const std::string &rsdf :
       {rsdf_module("2000.0", "-300"), rsdf_binary_module(2000, -300)}) {
    // The same address written as text and as binary must give the same placement. Only the raster
    // module changes between the two rounds; the internal and external references are shared.
    const georef::Placement p = georef::place(
        iref, rsdf_of(rsdf), georef::CellPoint::Centre, xref, "RSDF.DDF");
    // Exact comparison of doubles is sound here: 0.5 * 2000 + 100000 = 101000 and half of the
    // width 10 is 5, and every one of these values is held exactly in binary.
    EXPECT_EQ(p.left, 101000 - 5);
    EXPECT_EQ(p.top, 3999400 + 10);
    EXPECT_EQ(p.centre_x(), 101000);
    EXPECT_EQ(p.centre_y(), 3999400);
    // A world file gives the centre of the top-left cell, not its corner, so the last two lines
    // are 101000 and 3999400 although left is 100995 and top is 3999410. The height is negative
    // because rows run southwards.
    EXPECT_EQ(georef::world_file(p), "10\n0\n0\n-20\n101000\n3999400\n");
  }
  // The address of the top-left corner itself.
  const georef::Placement corner =
      georef::place(iref, rsdf_of(rsdf_module("2000", "-300")),
                    georef::CellPoint::TopLeft, xref, "RSDF.DDF");
  // The address is the one used above, but read as the corner itself it is taken without the
  // half-cell shift, so left is 101000 instead of 100995.
  EXPECT_EQ(corner.left, 101000);
  EXPECT_EQ(corner.top, 3999400);
}

TEST(Georeference, TheCellsReferencePointAsGdalReadsIt) {
  // The sample's own LDEF module, as the helper lays it out.
  EXPECT_EQ(ldef_module("141", "103", "CE"), read_file(sample_ldef()));
  // The letters' case does not matter here, even mixed as in "tL", but padding does: "TL " is
  // refused in the table further down.
  const struct {
    const char *intr;
    georef::CellPoint point;
  } cases[] = {{"CE", georef::CellPoint::Centre},
               {"ce", georef::CellPoint::Centre},
               {"TL", georef::CellPoint::TopLeft},
               {"tL", georef::CellPoint::TopLeft}};
  for (const auto &c : cases)
    EXPECT_EQ(cell_point_of(ldef_module("141", "103", c.intr)), c.point)
        << c.intr;
}

// One module that must be refused. The name becomes part of the test's name, and the reason is the
// whole message after the file name and its colon, so a changed wording in the readers has to be
// changed here too.
struct Refusal {
  const char *name;
  const char *module; // IREF, RSDF, XREF or LDEF
  std::string bytes;
  const char *reason;
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, NamesTheModuleAndTheReason) {
  const Refusal &c = GetParam();
  try {
    // Comparing with a std::string compares the text; two char pointers would be compared by
    // address. A tag that is none of the first three runs as XREF.
    if (c.module == std::string("IREF"))
      iref_of(c.bytes);
    else if (c.module == std::string("LDEF"))
      cell_point_of(c.bytes);
    else if (c.module == std::string("RSDF"))
      rsdf_of(c.bytes);
    else
      xref_of(c.bytes);
    FAIL() << "read without complaint";
  } catch (const Stop &stop) {
    // Equality rather than a search, so nothing may be added before or after the reason. An
    // exception of another type than Stop is not caught here and fails the test.
    EXPECT_EQ(std::string(stop.what()), std::string(shown) + ": " + c.reason);
  }
}

// Changes one field and leaves the others at the helper's defaults, so a refusal can be traced to
// that field.
Iref with_spacing(const char *x) {
  Iref i;
  i.xhrs = x;
  return i;
}
Iref with_scale(const char *x) {
  Iref i;
  i.sfax = x;
  return i;
}

// The module tag picks the reader, not the bytes: "AnotherModule" sends an XREF module through the
// raster reader on purpose. Several rows sit at the border between two checks: "inf" fails as a
// number, while 1e300 is finite and is stopped only by the width limit; zone 0 is out of range,
// while zone 30 is in range but has no code on NAS.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        Refusal{"Geographic", "XREF", xref_module("GEO", "NAS", ""),
                "reference system \"GEO\" is not handled (only UTM is)"},
        Refusal{"UnknownDatum", "XREF", xref_module("UTM", "ABC", "12"),
                "horizontal datum \"ABC\" is not handled (NAS, NAX, WGC or "
                "WGE are)"},
        // WGS 60 to the profile, WGS 84 to GDAL.
        Refusal{"Wgs60", "XREF", xref_module("UTM", "WGA", "12"),
                "horizontal datum \"WGA\" is not handled (NAS, NAX, WGC or "
                "WGE are)"},
        // GDAL compares codes whole: these are no NAS and no UTM to it.
        Refusal{"DatumPadded", "XREF", xref_module("UTM", "NAS ", "12"),
                "horizontal datum \"NAS \" is not handled (NAS, NAX, WGC or "
                "WGE are)"},
        Refusal{"DatumLowerCase", "XREF", xref_module("UTM", "nas", "12"),
                "horizontal datum \"nas\" is not handled (NAS, NAX, WGC or "
                "WGE are)"},
        Refusal{"SystemPadded", "XREF", xref_module(" UTM", "NAS", "12"),
                "reference system \" UTM\" is not handled (only UTM is)"},
        Refusal{"ZoneZero", "XREF", xref_module("UTM", "WGE", "0"),
                "UTM zone 0 is not 1 to 60"},
        Refusal{"ZoneNotANumber", "XREF", xref_module("UTM", "WGE", "12a"),
                "XREF field's ZONE \"12a\" is not an integer"},
        Refusal{"ZoneWithoutEpsg", "XREF", xref_module("UTM", "NAS", "30"),
                "UTM zone 30 on datum NAS has no EPSG code"},
        Refusal{"SpacingZero", "IREF", iref_module(with_spacing("0")),
                "the cell spacing (XHRS, YHRS) is not positive"},
        Refusal{"SpacingNotANumber", "IREF", iref_module(with_spacing("3O")),
                "IREF field's XHRS \"3O\" is not a finite number"},
        Refusal{"SpacingInfinite", "IREF", iref_module(with_spacing("inf")),
                "IREF field's XHRS \"inf\" is not a finite number"},
        Refusal{"ScaleZero", "IREF", iref_module(with_scale("0.0")),
                "a scale factor (SFAX, SFAY) is 0"},
        Refusal{"SpacingHuge", "IREF", iref_module(with_spacing("1e300")),
                "the cell spacing (XHRS, YHRS) is wider than a UTM zone's "
                "grid (1000000 m)"},
        Refusal{"PointOther", "LDEF", ldef_module("141", "103", "BL"),
                "the cells' reference point (INTR) \"BL\" is neither CE (the "
                "centre) nor TL (the top-left corner)"},
        // GDAL takes an empty one for the centre; the profile has no such
        // value, so the sidecars are left out rather than guessed.
        Refusal{"PointEmpty", "LDEF", ldef_module("141", "103", ""),
                "the cells' reference point (INTR) \"\" is neither CE (the "
                "centre) nor TL (the top-left corner)"},
        Refusal{"PointPadded", "LDEF", ldef_module("141", "103", "TL "),
                "the cells' reference point (INTR) \"TL \" is neither CE (the "
                "centre) nor TL (the top-left corner)"},
        Refusal{"BottomLeftStart", "RSDF", rsdf_module("1", "2", "BL"),
                "the raster starts at corner \"BL\", not at the top left (TL)"},
        Refusal{"AddressEmpty", "RSDF", rsdf_module("", "2"),
                "SADR field's X \"\" is not a finite number"},
        Refusal{"AnotherModule", "RSDF", xref_module("UTM", "NAS", "12"),
                "data record 1 has no SADR field"},
        Refusal{"NoDataRecord", "XREF",
                ddr("XREF", {description("XREF", "X", "RSNM", "(A)")}),
                "holds no data record"},
        Refusal{"LabelMissing", "XREF",
                ddr("XREF", {description("XREF", "X", "RSNM", "(A)")}) +
                    record('D', {{"XREF", "UTM"}}),
                "XREF field has no HDAT subfield"}),
    [](const ::testing::TestParamInfo<Refusal> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs each to
      // be unique within the table.
      return std::string(info.param.name);
    });

// A result of 0 means that there is no code. The rows stand on both sides of the gaps: on Nad27
// zone 22 gives 26700 + 22 while 23 gives 0, and zones 59 and 60 leave that pattern for 3370 and
// 3371. Zones outside 1 to 60 give 0 as well instead of being refused.
TEST(Georeference, EpsgCodesOfTheUtmZones) {
  using georef::Datum;
  const struct {
    Datum datum;
    int zone, epsg;
  } cases[] = {{Datum::Nad27, 1, 26701},  {Datum::Nad27, 12, 26712},
               {Datum::Nad27, 22, 26722}, {Datum::Nad27, 23, 0},
               {Datum::Nad27, 58, 0},     {Datum::Nad27, 59, 3370},
               {Datum::Nad27, 60, 3371},  {Datum::Nad83, 23, 26923},
               {Datum::Nad83, 24, 0},     {Datum::Nad83, 59, 3372},
               {Datum::Nad83, 60, 3373},  {Datum::Wgs72, 1, 32201},
               {Datum::Wgs72, 60, 32260}, {Datum::Wgs84, 33, 32633},
               {Datum::Wgs84, 61, 0},     {Datum::Wgs84, 0, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(georef::utm_epsg(c.datum, c.zone), c.epsg)
        << static_cast<int>(c.datum) << " zone " << c.zone;
}

TEST(Georeference, SidecarTexts) {
  // Filled in by hand, so the texts are tested without any module being read or placed.
  georef::Placement p;
  p.left = 658995;
  p.top = 4929375;
  p.cell_width = 30;
  p.cell_height = 30;
  p.system = {georef::Datum::Wgs72, 1};
  // Half a cell is 15, so the centre is 658995 + 15 = 659010 and 4929375 - 15 = 4929360.
  EXPECT_EQ(georef::world_file(p), "30\n0\n0\n-30\n659010\n4929360\n");
  const std::string wkt = georef::prj(p);
  EXPECT_EQ(wkt.rfind("PROJCS[\"WGS 72 / UTM zone 1N\",", 0), 0u) << wkt;
  // Zone 1 spans 180 to 174 degrees west, which puts its middle at -177.
  EXPECT_NE(wkt.find("PARAMETER[\"central_meridian\",-177]"),
            std::string::npos);
  EXPECT_NE(wkt.find("SPHEROID[\"WGS 72\",6378135,298.26,"), std::string::npos);
  // The 27 characters include the bracket that closes PROJCS and the line end, so this also checks
  // that nothing follows them.
  EXPECT_EQ(wkt.substr(wkt.size() - 27), "AUTHORITY[\"EPSG\",\"32201\"]]\n");
  const std::string xml = georef::aux_xml(p);
  // The transform starts from the corner, 658995 and 4929375, where the world file of the same
  // placement gives the centre.
  EXPECT_NE(xml.find("<GeoTransform>658995, 30, 0, 4929375, 0, -30"
                     "</GeoTransform>"),
            std::string::npos)
      << xml;
  // The coordinate system's text is full of double quotes and must be escaped inside the XML. The
  // search covers the whole document, so an attribute in double quotes would fail it too.
  EXPECT_EQ(xml.find('"'), std::string::npos) << "quotes left unescaped";
}

// Whole numbers below 1e15 are written out in full, so 999999999999999 keeps its digits and 1e15
// turns to an exponent. Negative zero loses its sign.
TEST(Georeference, NumbersInTheirShortestExactForm) {
  const struct {
    double value;
    const char *text;
  } cases[] = {{30, "30"},
               {-30, "-30"},
               {0, "0"},
               {-0.0, "0"},
               {659010, "659010"},
               {0.1, "0.1"},
               {658995.25, "658995.25"},
               {1e-7, "1e-07"},
               {1.0 / 3, "0.3333333333333333"},
               {999999999999999, "999999999999999"},
               {1e15, "1e+15"},
               // Beyond a 64-bit integer's range: no integer to go through.
               {9223372036854775808.0, "9.223372036854776e+18"},
               {1e300, "1e+300"},
               {-1e300, "-1e+300"}};
  for (const auto &c : cases)
    EXPECT_EQ(georef::shortest(c.value), c.text);
}

// What the shortest form means: printf's %g in the fewest significant
// digits that strtod reads back as the same double.
std::string fewest_printf_digits(double v) {
  // The longest text, a sign, 17 digits, a point and an exponent such as e-308, takes 24
  // characters and the terminator.
  char text[32];
  // Seventeen significant digits are enough for any finite double to read back unchanged, so the
  // loop ends on a match: 0.1 stops at one digit, 1.0 / 3 at sixteen.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v)
      break;
  }
  return text;
}

// Beside the whole numbers, every double is written as that search writes
// it: the powers of two (whose lower neighbour lies closer than the upper
// one), the ends of the range, tenths, and doubles of random bits.
TEST(Georeference, NumbersAsPrintfsFewestDigitsWriteThem) {
  std::vector<double> values = {std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::epsilon(),
                                5e-324,
                                1e23,
                                9007199254740993.0,
                                0.3,
                                2.0 / 3};
  // From the smallest subnormal, 2^-1074, to the largest power of two a double holds, 2^1023.
  for (int e = -1074; e <= 1023; ++e)
    values.push_back(std::ldexp(1.0, e));
  for (int k = 1; k < 1000; ++k)
    values.push_back(k / 10.0 + 658995);
  // The fixed seed makes every run test the same numbers, so a failure can be repeated.
  std::mt19937_64 bits(8821);
  // The limit counts the values already listed, 9 + 2098 + 999 = 3106, which leaves 56894 random
  // ones.
  while (values.size() < 60000) {
    const std::uint64_t b = bits();
    double v;
    std::memcpy(&v, &b, sizeof v);
    // Random bits can also spell an infinity or a NaN, which have no shortest digits to compare.
    if (std::isfinite(v))
      values.push_back(v);
  }
  int wrong = 0;
  for (const double v : values) {
    const double whole = std::trunc(v);
    // These are left out because the two forms differ by design: the search writes 30 as "3e+01",
    // which already reads back as 30, while shortest gives "30". Whole numbers from 1e15 on are
    // compared.
    if (v == 0 || (v == whole && std::fabs(v) < 1e15))
      continue;
    for (const double w : {v, -v}) {
      const std::string want = fewest_printf_digits(w);
      // The count goes up only on a mismatch, and only the first five are printed, so a broken
      // conversion does not flood the log. The check after the loop still reports the full number.
      if (georef::shortest(w) != want && ++wrong <= 5)
        ADD_FAILURE() << want << " written as " << georef::shortest(w);
    }
  }
  EXPECT_EQ(wrong, 0);
}

} // namespace
