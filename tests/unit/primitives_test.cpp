/*
 * Exercises the converter's low-level readers on scratch files: single bytes, skipped bytes,
 * fixed-width numbers and numbers closed by a unit terminator. Most tests check two things, the
 * value returned and how far the stream has moved, because a reader that takes one byte too many
 * would spoil the next field. over() puts the bytes under the shared stream and consumed() reports
 * the position, even once the stream has failed. Byte joining and decimal conversion are tested
 * without a file.
 */
#include "console/console.h"
#include "fed_console.h"
#include "harness.h"
#include "sdts/primitives.h"
#include "valdoren.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A converter that runs nothing, and a scratch file to read from.
class Primitives : public ::testing::Test {
protected:
  // Opens a file holding `bytes` for binary reading.
  std::ifstream &over(const std::string &bytes) {
    // close() on a stream that is not open sets the fail state, so clear() has to come after it.
    in_.close();
    in_.clear();
    in_.open(dir_.write("m.ddf", bytes), std::ios::in | std::ios::binary);
    return in_;
  }
  // Where the stream stands, without touching its state.
  long consumed() {
    // Asking the buffer directly works after end of input, where tellg() would return -1 on a
    // failed stream.
    return static_cast<long>(
        in_.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
  }

  ScratchDir dir_;
  FedConsole console_;
  valdoren v_{console_, valdoren::Start::Nothing};
  std::ifstream in_;
};

// Makes control bytes readable in failure messages: 0x1F becomes \x1F, one hex digit for each half
// of the byte.
std::string show(const std::string &bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F)
      s += static_cast<char>(c);
    else
      s += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
           "0123456789ABCDEF"[c & 15];
  }
  return s;
}

} // namespace

// The first byte becomes the high one, whatever the method's name suggests: 0x01 and 0x2C give 1 *
// 256 + 44 = 300. Read as signed, 0xFC18 is 64536 - 65536 = -1000.
TEST(LittleEndian, JoinsHighByteFirst) {
  FedConsole console;
  valdoren v(console, valdoren::Start::Nothing);
  struct Case {
    valdoren::BYTE first, second;
    std::uint16_t joined;
    std::int16_t as_signed;
  } cases[] = {{0x01, 0x02, 0x0102, 258},   {0xFF, 0xFF, 65535, -1},
               {0xFC, 0x18, 0xFC18, -1000}, {0x80, 0x01, 0x8001, -32767},
               {0x01, 0x2C, 300, 300},      {0x00, 0x00, 0, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(v.LittleEndian(c.first, c.second), c.joined);
    EXPECT_EQ(static_cast<std::int16_t>(v.LittleEndian(c.first, c.second)),
              c.as_signed);
  }
}

TEST_F(Primitives, ReadOneByteTakesEveryByteAsItIs) {
  // Nothing skipped or translated: white space, line ends, 0xFF in the data.
  const std::string bytes = std::string(" \t\r\n\x1F\x1E\xFF", 7) + '\0' + "A";
  std::ifstream &f = over(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(v_.ReadOneByte(f), static_cast<unsigned char>(bytes[i]))
        << "byte " << i;
    // The stream must stay good even after a 0xFF from the data, as this is what tells that byte
    // from the end of input.
    EXPECT_TRUE(f.good()) << "byte " << i;
  }
}

TEST_F(Primitives, EndOfInputYields0xFFAndFailsTheStream) {
  std::ifstream &f = over("AB");
  EXPECT_EQ(v_.ReadOneByte(f), 'A');
  EXPECT_EQ(v_.ReadOneByte(f), 'B');
  EXPECT_EQ(v_.ReadOneByte(f), 0xFF);
  EXPECT_TRUE(f.eof());
  EXPECT_TRUE(f.fail());
  EXPECT_FALSE(f.bad());
  // Later reads consume nothing and still yield 0xFF.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(v_.ReadOneByte(f), 0xFF);
  EXPECT_EQ(consumed(), 2);
}

TEST_F(Primitives, EmptyAndUnopenedStreamsYield0xFF) {
  EXPECT_EQ(v_.ReadOneByte(over("")), 0xFF);
  EXPECT_TRUE(in_.eof() && in_.fail());
  std::ifstream never;
  // A stream that was never opened behaves like one at its end: the caller gets 0xFF and must look
  // at the state.
  EXPECT_EQ(v_.ReadOneByte(never), 0xFF);
  EXPECT_TRUE(never.fail());
}

// A zero or negative count passes over nothing.
TEST_F(Primitives, StripPassesOverItsCountOnly) {
  struct Case {
    std::int16_t count;
    long consumed;
  } cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, 1}, {7, 7}};
  for (const Case &c : cases) {
    std::ifstream &f = over("0123456789");
    v_.strip(f, c.count);
    EXPECT_EQ(consumed(), c.consumed) << "count " << c.count;
    // Each digit in the file equals its own offset, so the next byte read confirms the position.
    EXPECT_EQ(v_.ReadOneByte(f), '0' + c.consumed) << "count " << c.count;
  }
}

TEST_F(Primitives, StripPastTheEndReturnsWithTheStreamFailed) {
  std::ifstream &f = over("abc");
  v_.strip(f, 32767);
  EXPECT_TRUE(f.eof() && f.fail());
  EXPECT_EQ(consumed(), 3);
}

// The field is one character longer than byte_number: 4 reads five characters. Values are cut to
// 16 bits, so 70000 gives 70000 - 65536 = 4464, and 99999 gives 34463, which is -31073 as signed.
TEST_F(Primitives, GetLengthConvertsAFixedField) {
  struct Case {
    std::string bytes;
    std::int16_t byte_number;
    std::int16_t value;
  } cases[] = {
      {"00241", 4, 241},
      {"  987", 4, 987},
      {"   ", 2, 0},
      {"12A", 2, 12},
      {"A12", 2, 0},
      {"1 2", 2, 1},
      {"\t\r\n\v\f7", 4, 0}, // five blanks fill the field: no digit
      {"\t\n\v\f7", 4, 7},
      {"+0012", 4, 12},
      {"-0012", 4, -12},
      {"  -5 ", 4, -5},
      {"--5", 2, 0},
      {"+-5", 2, 0},
      {"7", 0, 7},
      {"32767", 4, 32767},
      // The low 16 bits, read as signed.
      {"32768", 4, -32768},
      {"65535", 4, -1},
      {"65536", 4, 0},
      {"70000", 4, 4464},
      {"99999", 4, -31073},
  };
  for (const Case &c : cases) {
    // The "#" stands just past the field, so reading too far would show in the position.
    std::ifstream &f = over(c.bytes + "#");
    EXPECT_EQ(v_.get_length(f, c.byte_number), c.value)
        << '"' << show(c.bytes) << '"';
    EXPECT_EQ(consumed(), c.byte_number + 1) << '"' << show(c.bytes) << '"';
  }
}

TEST_F(Primitives, GetLengthStopsAtTheEndOfItsField) {
  // The digits after the field belong to the next one.
  std::ifstream &f = over("123456");
  EXPECT_EQ(v_.get_length(f, 2), 123);
  EXPECT_EQ(v_.get_length(f, 2), 456);
  EXPECT_TRUE(f.good());
}

TEST_F(Primitives, GetTargetReadsThroughTheUnitTerminator) {
  struct Case {
    std::string bytes;
    std::int16_t value;
  } cases[] = {
      {"469\x1F", 469},      {"\x1F", 0},          {"-5\x1F", -5},
      {"+5\x1F", 5},         {" 42\x1F", 42},      {"4x2\x1F", 4},
      {"12345\x1F", 12345},  {"32767\x1F", 32767}, {"40000\x1F", -25536},
      {"99999\x1F", -31073}, {"\x1E\x1F", 0},
  };
  for (const Case &c : cases) {
    // A second number follows the terminator. The reader must consume the first terminator and
    // leave the rest alone.
    std::ifstream &f = over(c.bytes + "9\x1F");
    EXPECT_EQ(v_.get_target(f), c.value) << '"' << show(c.bytes) << '"';
    EXPECT_EQ(consumed(), static_cast<long>(c.bytes.size()))
        << '"' << show(c.bytes) << '"';
  }
}

// Six characters without a terminator are too long, and blanks count towards them. Input that ends
// sooner is reported as Ended, even after five digits.
TEST_F(Primitives, GetTargetRefusesWhatItsBufferCannotHold) {
  struct Case {
    std::string bytes;
    Fault::Kind kind;
    long consumed; // never more than the six characters of the buffer
  } cases[] = {
      {"123456\x1F", Fault::TooLong, 6},
      {"      7\x1F", Fault::TooLong, 6},
      {std::string(1000, '1'), Fault::TooLong, 6},
      {"", Fault::Ended, 0},
      {"12", Fault::Ended, 2},
      {"12345", Fault::Ended, 5},
  };
  for (const Case &c : cases) {
    std::ifstream &f = over(c.bytes);
    try {
      v_.get_target(f);
      ADD_FAILURE() << '"' << show(c.bytes) << "\" gave a value";
    } catch (const Fault &fault) {
      EXPECT_EQ(fault.kind(), c.kind) << '"' << show(c.bytes) << '"';
    }
    EXPECT_EQ(consumed(), c.consumed) << '"' << show(c.bytes) << '"';
  }
}

TEST(DecimalValue, WrapsIn32BitsBeforeTheCut) {
  // Ten digits overflow 32 bits: the conversion wraps and goes on.
  const char ten[] = "4294967297"; // 2^32 + 1
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(decimal_value(ten, 10), 1);
  const char minus[] = "-4294967295";
  // -4294967295 + 2^32 is also 1, so the sign goes through the same wrapping.
  EXPECT_EQ(decimal_value(minus, 11), 1);
  EXPECT_EQ(low16(70000), 4464);
  EXPECT_EQ(low16(-65537), -1);
}
