// The ISO 8211 reader on hand-made records: the DDR's descriptions and
// formats, subfields by terminator and by fixed width, the entry map's
// widths, and every cut and overflow refused with the file and the record.
#include "harness.h"
#include "io/errors.h"
#include "iso8211/field_defn.h"
#include "iso8211/module.h"
#include "iso8211/record.h"
#include "reference_modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string_view>

using namespace reference_modules;

namespace {

// One row of the table for parse_format_controls. types and widths run in step, one entry for each
// expanded subfield: "(A,I,4A,6R)" gives 1 + 1 + 4 + 6 = 12 letters and 12 widths. A width of 0
// means none was given, so the subfield runs to a terminator; other widths count bytes. When types
// starts with '-', widths is not looked at.
struct FormatCase {
  const char *controls;
  std::size_t labels;
  const char *types; // one letter a subfield, '-' when refused
  std::vector<std::size_t> widths;
};

// Shown by its controls and labels in the test list, not as raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os) {
  *os << c.controls << " of " << c.labels;
}

class FormatControls : public ::testing::TestWithParam<FormatCase> {};

// Parses the controls against the label count and folds the result back into a string of letters
// and a list of widths, so one comparison of each covers order, number and repetition.
TEST_P(FormatControls, ExpandOrRefuse) {
  const FormatCase &c = GetParam();
  // A refusal must come as a Fault, which carries neither file nor record. The return keeps '-'
  // from being compared as a list of types.
  if (c.types[0] == '-') {
    EXPECT_THROW(iso8211::parse_format_controls(c.controls, c.labels), Fault);
    return;
  }
  const auto formats = iso8211::parse_format_controls(c.controls, c.labels);
  std::string types;
  std::vector<std::size_t> widths;
  for (const auto &f : formats) {
    types += f.type;
    widths.push_back(f.width);
  }
  EXPECT_EQ(types, c.types);
  EXPECT_EQ(widths, c.widths);
}

// No name generator is given, so GoogleTest numbers these cases by position; a case put in the
// middle renumbers those after it. Binary widths are written in bits and expected in bytes: B(32)
// gives 4, while A(4) and I(5) keep their figures.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatControls,
    ::testing::Values(
        FormatCase{"(A,I,4A,6R)",
                   12,
                   "AIAAAARRRRRR",
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        FormatCase{"(2R)", 2, "RR", {0, 0}},
        FormatCase{"(2B(32))", 2, "BB", {4, 4}}, // widths in bytes
        FormatCase{"(B(16))", 1, "B", {2}},
        FormatCase{"(A(4),3I(5))", 4, "AIII", {4, 5, 5, 5}},
        FormatCase{"A,I", 2, "-", {}},        // no parentheses
        FormatCase{"(2(A,I))", 4, "-", {}},   // a group within the group
        FormatCase{"(X)", 1, "-", {}},        // no such format
        FormatCase{"(B(12))", 1, "-", {}},    // not whole bytes
        FormatCase{"(B(64))", 1, "-", {}},    // wider than 32 bits
        FormatCase{"(B)", 1, "-", {}},        // binary without a width
        FormatCase{"(A(0))", 1, "-", {}},     // a width of nothing
        FormatCase{"(A(4)", 1, "-", {}},      // the width not closed
        FormatCase{"(A,)", 2, "-", {}},       // ends in a comma
        FormatCase{"(AI)", 2, "-", {}},       // no comma between
        FormatCase{"(3)", 3, "-", {}},        // a count of nothing
        FormatCase{"(3R)", 2, "-", {}},       // more formats than labels
        FormatCase{"(99999999R)", 2, "-", {}} // a count past any record
        ));

// The scanner's items, one a word: depth, count, then the format with its
// width ("(!" broken), '(' for a group, '?' for a missing item.
std::string items_of(const iso8211::FormatScan &scan) {
  // Items come out in scan order, with a group's own item ahead of its contents. So
  // "(2(B(16),R),I(5))" reads "1:2( 2:B(16) 2:R 1:I(5)", and the depth alone shows where the inner
  // group ends.
  std::string shown;
  for (const iso8211::FormatItem &item : scan.items) {
    shown += (shown.empty() ? "" : " ") + std::to_string(item.depth) + ":";
    // Tests the number of digits and not the value: a count that was left out prints nothing,
    // while a written zero would still show.
    if (item.count.digits > 0)
      shown += std::to_string(item.count.value);
    if (item.kind == iso8211::FormatItem::group)
      shown += '(';
    else if (item.kind == iso8211::FormatItem::missing)
      shown += '?';
    else
      shown += item.type;
    // The width is printed for any kind of item, since it is separate from the kind. It is shown
    // as a number, so the leading zero of B(016) is lost and it reads B(16).
    if (item.width_form == iso8211::FormatItem::width_given)
      shown += "(" + std::to_string(item.width.value) + ")";
    else if (item.width_form == iso8211::FormatItem::width_broken)
      shown += "(!";
  }
  return shown;
}

// Groups within groups as deep as asked, and where a scan stops.
TEST(FormatScan, WalksNestedGroupsAndStopsAtWhatIsNotControls) {
  // whole is false as soon as the scan stops early, yet the items read up to then are still
  // expected. With deepest 2, "(3(2(B(16))))" keeps both groups and stops before the B, which
  // would lie at depth 3. "(A)B" keeps A but is not whole because text follows the closing
  // parenthesis. The count 12345678901 is held at 1000000000 instead of overflowing.
  struct Case {
    const char *controls;
    int deepest;
    bool whole;
    const char *items;
  } cases[] = {
      {"(A,I,4A,6R)", 1, true, "1:A 1:I 1:4A 1:6R"},
      {"(2(B(16),R),I(5))", 2, true, "1:2( 2:B(16) 2:R 1:I(5)"},
      {"(3(2(B(016))))", 3, true, "1:3( 2:2( 3:B(16)"},
      {"(3(2(B(16))))", 2, false, "1:3( 2:2("}, // too deep
      {"(x,b)", 1, true, "1:x 1:b"},            // any letter is read
      {"(12345678901A)", 1, true, "1:1000000000A"},
      {"(A,)", 1, false, "1:A 1:?"},
      {"(2)", 1, false, "1:2?"},
      {"()", 1, false, "1:?"},
      {"(A(x),B)", 1, false, "1:A(!"},
      {"(A(4)", 1, false, "1:A(4)"}, // unclosed
      {"(AI)", 1, false, "1:A"},
      {"(A)B", 1, false, "1:A"},
      {"A", 1, false, ""},
      {"", 1, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.controls);
    // The depth limit belongs to the call and not to the grammar: the same controls can be whole
    // under one limit and cut short under another.
    const iso8211::FormatScan scan =
        iso8211::scan_format_controls(c.controls, c.deepest);
    EXPECT_EQ(scan.whole, c.whole);
    EXPECT_EQ(items_of(scan), c.items);
  }
}

// A module in a scratch file, read through the reader.
struct ModuleFile {
  // The order of these members matters. They are initialised as declared, so dir must exist before
  // path is written through it, and path before in opens it; on destruction the stream closes
  // first, before dir goes.
  ScratchDir dir;
  std::string path;
  std::ifstream in;
  // Opened in binary because the records hold arbitrary bytes, such as the 0x0a within a binary
  // subfield, which a text stream may translate on some platforms.
  explicit ModuleFile(const std::string &bytes)
      : path(dir.write("TESTMODL.DDF", bytes)), in(path, std::ios::binary) {}
};

// A DDR whose one described field of interest is PNTS, so the tables vary only labels and formats.
// The default map makes entries of 3 + 4 + 4 = 11 bytes, which the offsets in the fault table rely
// on.
std::string coordinates_ddr(const std::string &labels,
                            const std::string &formats, EntryMap map = {}) {
  return ddr("TEST", {description("PNTS", "Points", labels, formats)}, map);
}

TEST(Iso8211Module, ReadsDescriptionsAndSubfieldsInAnyEntryMap) {
  // Widths are given as length, position, tag. The entries come to 11, 9, 14 and 22 bytes, so a
  // reader that assumed one fixed entry size would fail in the other rounds.
  for (const EntryMap map : {EntryMap{3, 4, 4}, EntryMap{2, 3, 4},
                             EntryMap{5, 5, 4}, EntryMap{9, 9, 4}}) {
    // Spells the last four bytes of the leader, with the 0 between position and tag: the first
    // round shows as 3404.
    SCOPED_TRACE(std::to_string(map.length) + std::to_string(map.position) +
                 "0" + std::to_string(map.tag));
    const std::string tag = "PNTS";
    const std::string bytes =
        ddr("TEST", {description(tag, "Points", "NAME!X!Y", "(A,2R)")}, map) +
        record('D', {{"0001", "7"}, {tag, joined({"here", "1.5", "-2"})}}, map);
    ModuleFile m(bytes);
    iso8211::Module module(m.in, m.path);
    // The ASSERT forms leave the test at once, so a failed lookup is reported before the pointer
    // is followed.
    ASSERT_NE(module.find("0001"), nullptr);
    const iso8211::FieldDefn *d = module.find(tag);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Points");
    EXPECT_EQ(d->structure, '1');
    ASSERT_EQ(d->subfields.size(), 3u);
    EXPECT_EQ(d->subfields[2].label, "Y");

    iso8211::Record r;
    ASSERT_TRUE(module.next(r));
    EXPECT_EQ(r.id, 'D');
    ASSERT_NE(r.find("0001"), nullptr);
    // The field is written with a closing terminator, which raw leaves out.
    EXPECT_EQ(r.find("0001")->raw, "7");
    const iso8211::Field *f = r.find(tag);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->find("NAME")->text, "here");
    EXPECT_EQ(f->find("X")->text, "1.5");
    EXPECT_EQ(f->find("Y")->text, "-2");
    // The end of the file on a record boundary is an ordinary false and not an exception; a file
    // that ends inside a record throws, as the fault table shows.
    EXPECT_FALSE(module.next(r));
  }
}

// data is the field's content without its field terminator, which record adds. It is a std::string
// and not a C string because the binary cases contain zero bytes.
struct SubfieldCase {
  const char *name;
  const char *labels;
  const char *formats;
  std::string data;
  std::vector<std::string> texts; // a B subfield's number as decimal
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const SubfieldCase &c, std::ostream *os) { *os << c.name; }

class Subfields : public ::testing::TestWithParam<SubfieldCase> {};

TEST_P(Subfields, SplitAsTheFormatsSay) {
  const SubfieldCase &c = GetParam();
  ModuleFile m(coordinates_ddr(c.labels, c.formats) +
               record('D', {{"PNTS", c.data}}));
  iso8211::Module module(m.in, m.path);
  iso8211::Record r;
  ASSERT_TRUE(module.next(r));
  std::vector<std::string> got;
  // A binary subfield is compared through its decoded number and the others through their text, so
  // "007" keeps its zeros while the bytes ff ff ff fe become "-2".
  for (const iso8211::Subfield &s : r.find("PNTS")->subfields)
    got.push_back(s.defn->type == 'B' ? std::to_string(s.binary) : s.text);
  EXPECT_EQ(got, c.texts);
}

// A fixed width takes its bytes whatever they are: 1f 1e are the terminator values, yet under
// B(16) they read as 0x1f1e = 7966. Binary numbers are signed with the high byte first, so 00 0a
// 0e c2 is 659138 and 80 00 is -32768. With "*X!Y" the two labels repeat until the data is used
// up, giving four subfields here.
INSTANTIATE_TEST_SUITE_P(
    Table, Subfields,
    ::testing::Values(
        SubfieldCase{"Delimited",
                     "X!Y",
                     "(2R)",
                     joined({"659010.5", "-3"}),
                     {"659010.5", "-3"}},
        SubfieldCase{
            "EmptyLast", "X!Y", "(2R)", "12" + std::string(1, ut), {"12", ""}},
        SubfieldCase{"FixedWidths",
                     "C!N!M",
                     "(A(2),2I(3))",
                     "AB007123",
                     {"AB", "007", "123"}},
        SubfieldCase{
            "FixedThenDelimited", "C!T", "(A(2),A)", "ABrest", {"AB", "rest"}},
        SubfieldCase{"Binary32HighByteFirst",
                     "X!Y",
                     "(2B(32))",
                     std::string("\x00\x0a\x0e\xc2\xff\xff\xff\xfe", 8),
                     {"659138", "-2"}},
        SubfieldCase{"Binary16AndTerminatorBytes",
                     "X!Y",
                     "(2B(16))",
                     std::string("\x1f\x1e\x80\x00", 4),
                     {"7966", "-32768"}},
        SubfieldCase{"RepeatingGroup",
                     "*X!Y",
                     "(2R)",
                     joined({"1", "2", "3", "4"}),
                     {"1", "2", "3", "4"}}),
    [](const ::testing::TestParamInfo<SubfieldCase> &info) {
      // GoogleTest takes only letters, digits and underscores in these names, and each must be
      // unique within the suite.
      return std::string(info.param.name);
    });

// bytes is a whole module, DDR and data records together. message is compared in full, so any
// change to the reader's wording has to be repeated here.
struct FaultCase {
  const char *name;
  std::string bytes;
  std::string message; // after "FILE: "
};

// Shown by its name in the test list, not as raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

std::string good_ddr() { return coordinates_ddr("X!Y", "(2R)"); }
std::string good_data() {
  // The field area holds 6 bytes: "1" and its terminator make 2, then "1", a unit terminator, "2"
  // and a field terminator make 4. PNTS therefore starts at position 2, as the messages about the
  // field area state.
  return record('D', {{"0001", "1"}, {"PNTS", joined({"1", "2"})}});
}
// Overwrites in place, as many bytes as put holds, so the size and every other offset stay as they
// were and only the chosen spot is wrong. s is taken by value, leaving the caller's string
// untouched.
std::string with(std::string s, std::size_t at, const std::string &put) {
  return s.replace(at, put.size(), put);
}

// A field found however much of the leader and directory beyond the way to
// it is broken; nothing when the way itself is.
TEST(LocateField, ReadsOnlyTheWayToTheField) {
  const Field cvls = description("CVLS", "Cells", "ELEVATION", "(B(16))");
  // The directory lists 0000, 0001, CVLS and LAST in that order, so CVLS is the third entry, at 24
  // + 22 = 46. LAST follows it so that damage beyond the wanted field can be tried too.
  const std::string d = ddr("TEST", {cvls, {"LAST", "x"}});
  const std::size_t entry = 11; // 4 + 3 + 4
  const std::size_t cvls_entry = 24 + 2 * entry, last_entry = 24 + 3 * entry;
  // The record ends with the CVLS data, its terminator, "x" and a last terminator. Offset size - 3
  // is thus the CVLS terminator: overwritten by "y", it is no longer stripped and counts as data.
  // Dropping 4 bytes also takes the last byte of the CVLS data, so its entry points past the end.
  struct Case {
    const char *name;
    std::string record;
    std::optional<std::string> field;
  } cases[] = {
      {"whole", d, cvls.data},
      {"record length zeroed", with(d, 0, "00000"), cvls.data},
      {"identifier and control length", with(d, 6, "xxxx  "), cvls.data},
      {"an entry after it", with(d, last_entry + 4, "x"), cvls.data},
      {"no field terminator", with(d, d.size() - 3, "y"), cvls.data + "y"},
      {"an entry before it", with(d, 24 + 4, "x"), std::nullopt},
      {"directory ended before it", with(d, 24 + entry, std::string(1, ft)),
       std::nullopt},
      {"tag elsewhere", with(d, cvls_entry, "CVLX"), std::nullopt},
      {"base address", with(d, 12, "x"), std::nullopt},
      {"base address past the end", with(d, 12, "99999"), std::nullopt},
      {"entry map", with(d, 21, "0"), std::nullopt},
      {"field past the end", d.substr(0, d.size() - 4), std::nullopt},
      {"shorter than a leader", d.substr(0, 23), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The result is a view of the record's bytes and not a copy. It holds because c.record lives
    // in cases for the whole loop; a temporary string here would leave it dangling.
    const std::optional<std::string_view> found =
        iso8211::locate_field(c.record, "CVLS");
    ASSERT_EQ(found.has_value(), c.field.has_value());
    if (found) {
      EXPECT_EQ(*found, *c.field);
    }
  }
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Reads the module to its end and expects a Stop on the way. Construction and reading share one
// try block, so faults of the DDR and of the data records are caught alike.
TEST_P(Faults, RefusedNamingFileAndRecord) {
  const FaultCase &c = GetParam();
  ModuleFile m(c.bytes);
  try {
    iso8211::Module module(m.in, m.path);
    iso8211::Record r;
    // The loop has to go on past good records: SecondRecordBroken fails only on the second call of
    // next.
    while (module.next(r)) {
    }
    FAIL() << "read without complaint";
  } catch (const Stop &stop) {
    EXPECT_EQ(std::string(stop.what()), m.path + ": " + c.message);
  }
}

// The size of the intact DDR, quoted in the messages. It also holds for the patched ones, since
// with keeps the length.
const std::size_t ddr_size = good_ddr().size();

// Offsets patched in the leader: 0 record length, 6 identifier, 10 field control length, 12 base
// address, 20 to 23 entry map. The directory starts at 24 with 11-byte entries, each a tag of 4, a
// length of 3 and a position of 4. So 24 + 11 + 4 is the length of the second entry, PNTS in a
// data record, and 24 + 33 is the terminator after the DDR's three entries.
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultCase{"Empty", "", "data descriptive record: the module is empty"},
        FaultCase{"CutInTheLeader", good_ddr().substr(0, 23),
                  "data descriptive record: the file ends inside the leader"},
        FaultCase{"CutInTheDdr", good_ddr().substr(0, 60),
                  ("data descriptive record: the file ends after 60 of the "
                   "record's " +
                   std::to_string(ddr_size) + " bytes")},
        FaultCase{"CutInADataRecord", good_ddr() + good_data().substr(0, 30),
                  ("data record 1: the file ends after 30 of the record's " +
                   std::to_string(good_data().size()) + " bytes")},
        FaultCase{"LengthNotDigits", with(good_ddr(), 2, "x"),
                  "data descriptive record: the leader's record length is not "
                  "five digits"},
        FaultCase{"LengthOfALeaderAlone", with(good_ddr(), 0, "00024"),
                  "data descriptive record: the leader's record length 24 "
                  "leaves no room for a directory"},
        FaultCase{"DdrNotL", with(good_ddr(), 6, "D"),
                  "data descriptive record: the leader identifier is 'D', not "
                  "'L'"},
        FaultCase{"DataNotDOrR", good_ddr() + with(good_data(), 6, "L"),
                  "data record 1: the leader identifier is 'L', not 'D' or "
                  "'R'"},
        FaultCase{"NoFieldControlLength", with(good_ddr(), 10, " 6"),
                  "data descriptive record: the leader's field control length "
                  "is not two digits"},
        FaultCase{"BasePastTheRecord", with(good_ddr(), 12, "99999"),
                  ("data descriptive record: the leader's base address 99999 "
                   "lies outside the record of " +
                   std::to_string(ddr_size) + " bytes")},
        FaultCase{"EntryMapZero", with(good_ddr(), 20, "0"),
                  "data descriptive record: the leader's entry map gives no "
                  "field length width (a digit 1 to 9)"},
        FaultCase{"EntryMapTag", with(good_ddr(), 23, " "),
                  "data descriptive record: the leader's entry map gives no "
                  "tag width (a digit 1 to 9)"},
        // The entry map says entries of 3 + 5 + 4 bytes: 11-byte entries
        // read as 12 no longer divide the directory.
        FaultCase{"EntriesNotWhole", with(good_ddr(), 21, "5"),
                  "data descriptive record: the directory of 33 bytes is not a "
                  "whole number of 12-byte entries"},
        FaultCase{"DirectoryUnterminated",
                  with(good_ddr(), 24 + 33, std::string(1, ut)),
                  "data descriptive record: the directory does not end with a "
                  "field terminator"},
        FaultCase{"EntryNotDigits", with(good_ddr(), 24 + 4, "a"),
                  "data descriptive record: the directory entry of field 0000 "
                  "holds a length or position that is not digits"},
        FaultCase{"FieldPastTheArea",
                  good_ddr() + with(good_data(), 24 + 11 + 4, "099"),
                  "data record 1: field PNTS (99 bytes at 2) lies outside the "
                  "record's field area of 6 bytes"},
        FaultCase{"FieldOfNoBytes",
                  good_ddr() + with(good_data(), 24 + 11 + 4, "000"),
                  "data record 1: field PNTS (0 bytes at 2) lies outside the "
                  "record's field area of 6 bytes"},
        FaultCase{"FieldUnterminated",
                  good_ddr() + with(good_data(), good_data().size() - 1, "x"),
                  "data record 1: field PNTS does not end with a field "
                  "terminator"},
        FaultCase{"FieldUndescribed", good_ddr() + record('D', {{"ELSE", "1"}}),
                  "data record 1: field ELSE has no description in the data "
                  "descriptive record"},
        FaultCase{"SecondRecordBroken",
                  good_ddr() + good_data() + with(good_data(), 0, "0002x"),
                  "data record 2: the leader's record length is not five "
                  "digits"},
        FaultCase{"BinaryCut",
                  coordinates_ddr("X!Y", "(2B(32))") +
                      record('D', {{"PNTS", "abcdefg"}}),
                  "data record 1: field PNTS ends inside subfield Y (4 bytes)"},
        FaultCase{"BytesPastTheSubfields",
                  good_ddr() + record('D', {{"PNTS", joined({"1", "2", "3"})}}),
                  "data record 1: field PNTS has 1 bytes past its last "
                  "subfield"},
        FaultCase{"LabelsWithoutFormats",
                  coordinates_ddr("X!Y", "(R)") + good_data(),
                  "data descriptive record: field PNTS has 2 subfield labels "
                  "but 1 formats"},
        FaultCase{"EmptyLabel", coordinates_ddr("X!!Y", "(3R)") + good_data(),
                  "data descriptive record: field PNTS has an empty subfield "
                  "label in \"X!!Y\""},
        FaultCase{"EmptyFirstLabel", coordinates_ddr("!X", "(2R)"),
                  "data descriptive record: field PNTS has an empty subfield "
                  "label in \"!X\""},
        FaultCase{"EmptyLastLabel", coordinates_ddr("X!", "(2R)"),
                  "data descriptive record: field PNTS has an empty subfield "
                  "label in \"X!\""},
        FaultCase{"RepeatingNoLabel", coordinates_ddr("*", "(R)"),
                  "data descriptive record: field PNTS has an empty subfield "
                  "label in \"*\""},
        // The labels are judged before the formats.
        FaultCase{"EmptyLabelAndUnknownFormat", coordinates_ddr("X!!Y", "(3Q)"),
                  "data descriptive record: field PNTS has an empty subfield "
                  "label in \"X!!Y\""},
        FaultCase{"DescriptionOfFourParts",
                  ddr("TEST", {{"PNTS", "1600;&P" + std::string(1, ut) + "X" +
                                            std::string(1, ut) + "(R)" +
                                            std::string(1, ut) + "more"}}),
                  "data descriptive record: the description of field PNTS has "
                  "more than name, labels and formats"},
        FaultCase{"DescriptionShorterThanControls",
                  ddr("TEST", {{"PNTS", "16"}}),
                  "data descriptive record: the description of field PNTS is "
                  "shorter than its field controls"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) {
      return std::string(info.param.name);
    });

} // namespace
