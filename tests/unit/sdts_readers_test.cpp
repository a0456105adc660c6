// The readers of the small SDTS modules (IREF, RSDF, XREF, LDEF) on
// damaged modules, each refusal naming the module as it is shown; and the
// module source that hands them their streams.
#include "harness.h"
#include "io/errors.h"
#include "io/module_source.h"
#include "reference_modules.h"
#include "sdts/first_record.h"
#include "sdts/iref.h"
#include "sdts/ldef.h"
#include "sdts/rsdf.h"
#include "sdts/xref.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace reference_modules;

namespace {

using Reader = std::function<void(std::istream &, const std::string &)>;

// The readers return different structs, so each of these wrappers drops the result and gives them
// one signature. That lets a single table hold any of them; for a damaged module only the
// exception counts.
const Reader iref = [](std::istream &in, const std::string &shown) {
  sdts::read_iref(in, shown);
};
const Reader rsdf = [](std::istream &in, const std::string &shown) {
  sdts::read_rsdf(in, shown);
};
const Reader xref = [](std::istream &in, const std::string &shown) {
  sdts::read_xref(in, shown);
};
const Reader ldef = [](std::istream &in, const std::string &shown) {
  sdts::read_ldef(in, shown);
};

// One row of the table: the reader, the module bytes handed to it, and the message it must stop
// with. `reason` leaves out the "module: " prefix, which the test puts in front itself.
struct Damaged {
  const char *name;
  Reader read;
  std::string bytes;
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damaged.
// Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const Damaged &d, std::ostream *os) { *os << d.name; }

class DamagedModule : public ::testing::TestWithParam<Damaged> {};

// Damage in the bytes must come out as a Stop, while Unreadable is kept for reads that fail.
// Handlers are tried in order, so Unreadable is asked for first: were it a kind of Stop, a Stop
// handler above it would take it and hide the mix-up.
TEST_P(DamagedModule, StopsNamingTheModule) {
  const Damaged &d = GetParam();
  std::istringstream in(d.bytes);
  try {
    // The name is only a label for messages; the bytes come from `in`, and no archive is opened.
    d.read(in, "t.zip(0042M.DDF)");
    FAIL() << "read without complaint";
  } catch (const sdts::Unreadable &u) {
    FAIL() << "taken for the system's refusal: " << u.what();
  } catch (const Stop &stop) {
    EXPECT_EQ(std::string(stop.what()), "t.zip(0042M.DDF): " + d.reason);
  }
}

// Undamaged modules from which cases below are cut or altered. Later tests also read good_iref as
// it is and count on the defaults of Iref, such as an XHRS of 30.
const std::string good_iref = iref_module(Iref());
const std::string good_xref = xref_module("UTM", "NAS", "12");

// What the first data record of `module` cut `short_by` bytes short says.
std::string cut_record_reason(const std::string &module, std::size_t short_by) {
  // The leader's first five characters give the length of the descriptive record, and what follows
  // is taken as one data record, so this holds only for modules with a single one. With a
  // descriptive record of 100 bytes in a module of 180, and short_by 8, the message says 72 of 80
  // bytes.
  const std::size_t ddr = std::stoul(module.substr(0, 5));
  const std::size_t record = module.size() - ddr;
  return "data record 1: the file ends after " +
         std::to_string(record - short_by) + " of the record's " +
         std::to_string(record) + " bytes";
}

// The cases follow a module from its leader to its values, and each damages one thing. Ten bytes
// end inside the 24-byte leader; "0x" replaces the first two of the five length digits and keeps
// the module's size; "D" replaces the identifier at offset 6. NotADdr hands an IREF module to the
// RSDF reader, so the leader has to be refused before any field is looked for.
INSTANTIATE_TEST_SUITE_P(Table, DamagedModule,
                         ::
                             testing::Values(Damaged{"Empty", iref, "",
                                                     "data descriptive record: "
                                                     "the module is empty"},
                                             Damaged{
                                                 "CutInTheLeader", iref,
                                                 good_iref.substr(0, 10),
                                                 "data descriptive record: the "
                                                 "file ends inside the leader"},
                                             Damaged{"LengthNotDigits", xref,
                                                     "0x" + good_xref.substr(2),
                                                     "data descriptive record: "
                                                     "the leader's record "
                                                     "length is not "
                                                     "five digits"},
                                             Damaged{"NotADdr", rsdf,
                                                     good_iref.substr(0, 6) +
                                                         "D" +
                                                         good_iref.substr(7),
                                                     "data descriptive record: "
                                                     "the leader identifier is "
                                                     "'D', not "
                                                     "'L'"},
                                             Damaged{
                                                 "DdrAlone", ldef,
                                                 ddr("LDEF",
                                                     {description("LDEF", "L",
                                                                  "INTR",
                                                                  "(A)")}),
                                                 "holds no data record"},
                                             Damaged{
                                                 "RecordCut", iref,
                                                 good_iref.substr(
                                                     0, good_iref.size() - 8),
                                                 cut_record_reason(good_iref,
                                                                   8)},
                                             Damaged{"NoIrefField", iref,
                                                     xref_module("UTM", "NAS",
                                                                 "12"),
                                                     "data record 1 has no "
                                                     "IREF field"},
                                             Damaged{"NoLdefField", ldef,
                                                     iref_module(Iref()),
                                                     "data record 1 has no "
                                                     "LDEF field"},
                                             Damaged{
                                                 "NoIntr", ldef,
                                                 ddr("LDEF",
                                                     {description("LDEF", "L",
                                                                  "CMNM",
                                                                  "(A)")}) +
                                                     record('D',
                                                            {{"LDEF", "x"}}),
                                                 "LDEF field has no INTR "
                                                 "subfield"},
                                             Damaged{
                                                 "NoZone",
                                                 xref, ddr("XREF", {description("XREF", "X", "RSNM!HDAT", "(2A)")}) + record('D', {{"XREF", joined({"UTM", "NAS"})}}), "XREF field has no ZONE subfield"},
                                             Damaged{"ZoneNotANumber", xref,
                                                     xref_module("UTM", "NAS",
                                                                 "twelve"),
                                                     "XREF field's ZONE "
                                                     "\"twelve\" is not an "
                                                     "integer"},
                                             Damaged{
                                                 "Geographic", xref,
                                                 xref_module("GEO", "NAS", ""),
                                                 "reference system \"GEO\" is "
                                                 "not handled (only UTM is)"},
                                             Damaged{"OriginNotANumber", iref,
                                                     [] {
                                                       // A lambda called on the spot, since changing one
                                                       // field of a default Iref takes statements and the
                                                       // table has room only for an expression.
                                                       Iref i;
                                                       // A number is read from the front of this text, up
                                                       // to the comma, so the refusal depends on the reader
                                                       // checking that nothing is left over.
                                                       i.xorg = "1,5";
                                                       return iref_module(i);
                                                     }(),
                                                     "IREF field's XORG "
                                                     "\"1,5\" is not a finite "
                                                     "number"},
                                             Damaged{
                                                 "OtherCorner", rsdf,
                                                 rsdf_module("1", "2", "BR"),
                                                 "the raster starts at corner "
                                                 "\"BR\", not at the top left "
                                                 "(TL)"}),
                         [](const ::testing::TestParamInfo<Damaged> &info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and made of letters, digits and underscores only.
                           return std::string(info.param.name);
                         });

// A buffer that gives `bytes`, then fails as an archive's member found
// damaged does (a Stop), or as a read the system failed (any other
// exception).
class FailingBuffer : public std::streambuf {
public:
  // The get area points into this object's own bytes_, so a copy would go on reading the
  // original's storage. The tests therefore build the buffer in place and pass its address.
  FailingBuffer(std::string bytes, bool stop)
      : bytes_(std::move(bytes)), stop_(stop) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

protected:
  // Called only once the get area is used up, so the whole module is delivered first, and the
  // failure comes where the end of the file would be reported.
  int_type underflow() override {
    if (stop_)
      throw Stop("t.zip: damaged archive: member 0042IREF.DDF: bad CRC");
    // The exception's text does not carry the system's reason; errno does, and the expected
    // message ends in the text for EIO. It is set right before the throw so that nothing in
    // between can change it.
    errno = EIO;
    throw std::ios_base::failure("read failed");
  }

private:
  std::string bytes_;
  bool stop_;
};

// The module is read whole before any of it is used: damage found at its
// end fails the run, though its first records read well.
TEST(SdtsReaders, AStreamThatFailsIsTheSystemsRefusal) {
  // Both failures must arrive as Unreadable, with different texts: a Stop's message is kept word
  // for word, while another exception gets the module's name in front and the errno text behind. A
  // plain Stop would not be caught below and would fail the test.
  const struct {
    bool stop;
    const char *message;
  } cases[] = {
      {true, "t.zip: damaged archive: member 0042IREF.DDF: bad CRC"},
      {false, "t.zip(0042IREF.DDF): cannot be read: Input/output error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    FailingBuffer buffer(good_iref, c.stop);
    // An istream's own read functions swallow what the buffer throws and set badbit, unless
    // exceptions() asks for more. This stream has the default mask, so it is up to read_iref to
    // bring the Stop's text through.
    std::istream in(&buffer);
    try {
      sdts::read_iref(in, "t.zip(0042IREF.DDF)");
      // ADD_FAILURE rather than FAIL, which would return from the test and leave the second case
      // unrun.
      ADD_FAILURE() << "read without complaint";
    } catch (const sdts::Unreadable &u) {
      EXPECT_EQ(std::string(u.what()), c.message);
    }
  }
}

TEST(SdtsReaders, ReadWhatTheModulesSay) {
  // This is the text form from reference_modules, which can hold any spelling; sdts::Iref below
  // holds the numbers read from it. 0.5 is exact in binary, so plain equality is enough.
  Iref i;
  i.sfax = "0.5";
  i.xorg = "100000";
  i.yhrs = "20";
  std::istringstream iref_in(iref_module(i));
  const sdts::Iref r = sdts::read_iref(iref_in, "I");
  EXPECT_EQ(r.sfax, 0.5);
  EXPECT_EQ(r.xorg, 100000);
  EXPECT_EQ(r.yhrs, 20);
  std::istringstream xref_in(xref_module("UTM", "NAS ", "17"));
  const sdts::Xref x = sdts::read_xref(xref_in, "X");
  EXPECT_EQ(x.datum, "NAS "); // as it stands, for the caller to judge
  EXPECT_EQ(x.zone, 17);
  // The lower-case "tl" must come back unchanged: the reader does not fold case.
  std::istringstream ldef_in(ldef_module("141", "103", "tl"));
  EXPECT_EQ(sdts::read_ldef(ldef_in, "L").intr, "tl");
}

// A real's text reads as strtod reads it, to the bit and to where it stops,
// whether it is a plain decimal or not.
TEST(SdtsReaders, RealsReadAsStrtodReadsThem) {
  const std::string digits39(39, '7');
  // Several texts are there for where reading stops: "1.5e" ends after 1.5 because no exponent
  // digits follow, "12,5" after 12, "1.2.3" after 1.2, while "-", "." and "--1" consume nothing
  // and leave the end at the start. 9007199254740993 is 2^53 + 1, which no double holds, so it
  // tests rounding.
  const char *const texts[] = {"30.00000000",
                               "-0.5",
                               "-0",
                               "0.1",
                               "4929360.00000000",
                               "659010",
                               "0.30000000000000004",
                               "9007199254740993",
                               "2.2250738585072011e-308",
                               "1e5",
                               "+5",
                               " 5",
                               "5.",
                               ".5",
                               "-.5",
                               "-",
                               "",
                               ".",
                               "0x10",
                               "inf",
                               "nan",
                               "1.5e",
                               "12,5",
                               "1.2.3",
                               "--1"};
  std::vector<std::string> cases(std::begin(texts), std::end(texts));
  // On both sides of the 15 digits read without strtod.
  cases.push_back("4929360.00000000");
  cases.push_back("-0.99999999999999");
  cases.push_back("999999999999999");
  // Sixteen nines lie above 2^53, where only even integers are doubles, so this rounds to
  // 10000000000000000; the fifteen nines before it are exact.
  cases.push_back("9999999999999999");
  cases.push_back("0.999999999999999");
  cases.push_back("-0.1000000000000001");
  cases.push_back(digits39 + ".5");
  cases.push_back("0." + digits39);
  cases.push_back("-0." + std::string(37, '0') + "1");
  // About 1e-401, far below the smallest subnormal double, so it underflows; the sign of the
  // result must match too.
  cases.push_back("-0." + std::string(400, '0') + "1");
  // Too large for a double: strtod gives infinity and sets ERANGE, and real_value must do both.
  cases.push_back(std::string(400, '9') + ".5");
  for (const std::string &t : cases) {
    char *want_end = nullptr;
    char *end = nullptr;
    // strtod sets errno on a range error but never clears it, so it is zeroed before each of the
    // two calls, and the first result is saved before the second call can overwrite it.
    errno = 0;
    const double want = std::strtod(t.c_str(), &want_end);
    const int want_errno = errno;
    errno = 0;
    const double got = sdts::real_value(t.c_str(), &end);
    EXPECT_EQ(end - t.c_str(), want_end - t.c_str()) << t;
    EXPECT_EQ(errno, want_errno) << t;
    // NaN compares unequal to itself and its bits may differ, so it is tested apart. Other values
    // are compared byte by byte, which tells -0 from 0 where == would not.
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << t;
    else
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
          << t << ": " << got << " against " << want;
  }
}

// Returns why `path` was refused. EXPECT is used because the ASSERT macros return without a value
// and so work only in void functions.
ModuleSource::Refusal refusal_of(const std::string &path) {
  ModuleFile file;
  ModuleSource::Refusal why;
  EXPECT_EQ(ModuleSource::file(path).open(file, why), nullptr) << path;
  return why;
}

TEST(ModuleSource, SaysWhyAFileDoesNotOpen) {
  ScratchDir dir;
  const ModuleSource::Refusal missing = refusal_of(dir.file("NONE.DDF"));
  // A refusal by the system carries its errno and that error's text. Where the source itself turns
  // a path down for its type, as with the folder and the fifo below, error is 0 and only the
  // reason tells.
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.reason, "No such file or directory");
  const ModuleSource::Refusal folder = refusal_of(dir.path());
  EXPECT_EQ(folder.error, 0);
  EXPECT_EQ(folder.reason, "is a directory");
#ifndef _WIN32
  // An ordinary blocking open of a fifo for reading waits for a writer, and none comes here, so a
  // source that opened it that way would hang this test instead of failing it.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ModuleSource::Refusal other = refusal_of(fifo);
  EXPECT_EQ(other.error, 0);
  EXPECT_EQ(other.reason, "not a regular file");
#endif
}

// A file is opened afresh each time it is read, from its start; a stream
// is handed over as it stands.
TEST(ModuleSource, AFileOpensEachTimeAStreamAsItIs) {
  ScratchDir dir;
  const ModuleSource module =
      ModuleSource::file(dir.write("0042IREF.DDF", good_iref), "shown");
  EXPECT_EQ(module.shown(), "shown");
  ModuleFile file;
  ModuleSource::Refusal why;
  // The same ModuleFile serves both rounds. The first leaves it read to its end, so the second
  // succeeds only if open() starts again from the first byte with the stream's state cleared.
  for (int i = 0; i < 2; ++i) {
    std::istream *in = module.open(file, why);
    // For a file, the returned pointer is the caller's own ModuleFile, which must therefore
    // outlive the reading. ASSERT, because the pointer is dereferenced next.
    ASSERT_EQ(in, &file);
    EXPECT_EQ(sdts::read_iref(*in, module.shown()).xhrs, 30);
  }
  // With no second argument the path itself is the name shown.
  EXPECT_EQ(ModuleSource::file(dir.file("0042IREF.DDF")).shown(),
            dir.file("0042IREF.DDF"));
  auto given = std::make_shared<std::istringstream>(good_iref);
  const ModuleSource stream = ModuleSource::stream(given, "t.zip(M)");
  // For a stream, `file` plays no part in the result: the pointer is the very stream that was
  // given, at whatever position it has reached.
  EXPECT_EQ(stream.open(file, why), given.get());
  EXPECT_EQ(stream.path(), "");
}

#ifdef __linux__
// A file that opens and then fails to read: the system's refusal.
TEST(SdtsReaders, AFileThatCannotBeReadIsTheSystemsRefusal) {
  ModuleFile file;
  ModuleSource::Refusal why;
  const ModuleSource mem = ModuleSource::file("/proc/self/mem");
  std::istream *in = mem.open(file, why);
  // Some environments do not let a process open this file; that says nothing about the readers, so
  // the test is skipped.
  if (!in)
    GTEST_SKIP() << "/proc/self/mem does not open: " << why.reason;
  // Two checks in one: the inner handler compares the message, then throws the exception on so
  // that EXPECT_THROW can check its type. Without the rethrow the macro would report that nothing
  // was thrown.
  EXPECT_THROW(
      {
        try {
          sdts::read_iref(*in, mem.shown());
        } catch (const sdts::Unreadable &u) {
          EXPECT_EQ(std::string(u.what()),
                    "/proc/self/mem: cannot be read: Input/output error");
          throw;
        }
      },
      sdts::Unreadable);
}
#endif

} // namespace
