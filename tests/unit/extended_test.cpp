// The gray map's arithmetic: a 64-bit significand rounded to nearest, ties
// to even, after every operation, as the x87 does it. The tables give the
// results as bits, so they hold on every machine; where long double is the
// x87's double-extended format each case is also computed in long double,
// and so are a great many operations on pseudo-random operands.
#include "raster/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#if defined(VALDOREN_PORTABLE_WIDE) && defined(VALDOREN_EXTENDED_INT128)
#error "the fallback build must not use the compiler's 128-bit integer"
#endif

namespace {

// The test tables are built from this pattern and the next. One unit in the last place of 1.0 is
// 2^-63, so H | 1 is the next value above 1.0, and half a unit, where ties arise, is 2^-64.
constexpr std::uint64_t H = std::uint64_t{1} << 63; // 1.0 as a significand
constexpr std::uint64_t ones = ~std::uint64_t{0};   // 2 - 2^-63

// Stands for (-1)^negative * (significand / 2^63) * 2^exponent. A nonzero significand has its top
// bit set, so each value has one spelling: 5 is 1.25 * 2^2, that is exponent 2 and significand
// 0xA000000000000000. A significand of 0 means zero, whatever the exponent, and the sign still
// tells +0 from -0.
struct Parts {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};

Extended make(const Parts &p) {
  return Extended::from_parts(p.negative, p.exponent, p.significand);
}

// Prints the three parts rather than a decimal, since a failure is usually one unit in the last
// place. The longest text is 36 characters and its terminator, so 64 bytes hold it; the casts give
// the variadic call the types its format names.
std::string show(const Extended &x) {
  char text[64];
  std::snprintf(text, sizeof text, "%c 2^%d * 0x%016llx",
                x.negative() ? '-' : '+', static_cast<int>(x.exponent()),
                static_cast<unsigned long long>(x.significand()));
  return text;
}

// Stricter than operator== on zeros: +0 and -0 differ here, which is how the tables check the sign
// of a zero result. The exponent is left out for a zero, because it carries no value there.
bool same(const Extended &x, const Parts &p) {
  return x.negative() == p.negative && x.significand() == p.significand &&
         (p.significand == 0 || x.exponent() == p.exponent);
}

// Both conditions matter: a long double that is a plain double has 53 digits, and IEEE quadruple
// has the same max_exponent of 16384 but 113 digits. Either one would round differently from the
// 64-bit significand tested here.
constexpr bool x87_long_double =
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::max_exponent == 16384;

// The significand converted as an integer has its top bit worth 2^63, hence the 63 taken off the
// exponent: H with exponent 0 becomes 2^63 * 2^-63 = 1. With 64 digits the conversion is exact,
// and negating the magnitude at the end keeps the sign of -0.
long double to_long_double(const Extended &x) {
  const long double magnitude =
      x.is_zero() ? 0.0L
                  : std::ldexp(static_cast<long double>(x.significand()),
                               x.exponent() - 63);
  return x.negative() ? -magnitude : magnitude;
}

// Exact where long double has 64 bits of significand.
Extended from_long_double(long double v) {
  // Zero is taken first because it has no leading bit to normalise, and its sign needs signbit: -0
  // < 0 is false, so the comparison used further down would lose it.
  if (v == 0)
    return Extended::from_parts(std::signbit(v), 0, 0);
  int e = 0;
  // frexp gives m in [0.5, 1), so m * 2^64 is an integer with its top bit set, and the exponent
  // drops by one to suit a significand in [1, 2). For 3, m is 0.75 and e is 2, giving
  // 0xC000000000000000 with exponent 1.
  const long double m = std::frexp(std::fabs(v), &e);
  return Extended::from_parts(v < 0, e - 1,
                              static_cast<std::uint64_t>(std::ldexp(m, 64)));
}

// Floats are compared by their bits so that 0.0f and -0.0f count as different, which == on floats
// would not do. Copying with memcpy reads the representation without breaking the aliasing rules.
std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// One row gives both operands and the full expected result, sign of zero included. The name says
// which rounding situation the row pins down and is shown when the row fails.
struct OperationCase {
  const char *name;
  char op; // + - * /
  Parts a, b, expected;
};

// Each tie comes with neighbours just above or below it. Below 1 the step halves to 2^-64, so 1 -
// 2^-64 is exact and 1 - 2^-65 is the tie, going to the even H. In the products, (2^63 + 1) * 3 =
// 3 * 2^63 + 3 needs 65 bits; halved it ends in 1.5, between 1 and 2, and the even 2 wins.
const OperationCase operation_cases[] = {
    // Sums and differences.
    {"1 + 2^-64: a tie, kept even",
     '+',
     {false, 0, H},
     {false, -64, H},
     {false, 0, H}},
    {"(1 + 2^-63) + 2^-64: a tie, up to even",
     '+',
     {false, 0, H | 1},
     {false, -64, H},
     {false, 0, H + 2}},
    {"1 + 2^-65: below the tie",
     '+',
     {false, 0, H},
     {false, -65, H},
     {false, 0, H}},
    {"1 + 2^-64 + 2^-100: bits far below make it above the tie",
     '+',
     {false, 0, H},
     {false, -64, H | (std::uint64_t{1} << 27)},
     {false, 0, H | 1}},
    {"(2 - 2^-63) + 2^-64: rounding up carries into the exponent",
     '+',
     {false, 0, ones},
     {false, -64, H},
     {false, 1, H}},
    {"1.5 + 1.5: the sum carries",
     '+',
     {false, 0, 0xC000000000000000u},
     {false, 0, 0xC000000000000000u},
     {false, 1, 0xC000000000000000u}},
    {"(1 + 2^-63) - 1 cancels exactly",
     '-',
     {false, 0, H | 1},
     {false, 0, H},
     {false, -63, H}},
    {"1 - 2^-64 is exact",
     '-',
     {false, 0, H},
     {false, -64, H},
     {false, -1, ones}},
    {"1 - 2^-65: a tie in a difference, up to even",
     '-',
     {false, 0, H},
     {false, -65, H},
     {false, 0, H}},
    {"1 - 3 * 2^-66: below the tie in a difference",
     '-',
     {false, 0, H},
     {false, -65, 0xC000000000000000u},
     {false, -1, ones}},
    {"1 - (2^-65 + 2^-129): a bit shifted out puts it past the tie",
     '-',
     {false, 0, H},
     {false, -65, H | 1},
     {false, -1, ones}},
    {"1 - 2^-200: only the lost bits tell, nearest is 1",
     '-',
     {false, 0, H},
     {false, -200, H},
     {false, 0, H}},
    {"x - x is +0",
     '-',
     {false, 3, 0xA000000000000000u},
     {false, 3, 0xA000000000000000u},
     {false, 0, 0}},
    {"-x + x is +0",
     '+',
     {true, 3, 0xA000000000000000u},
     {false, 3, 0xA000000000000000u},
     {false, 0, 0}},
    {"-0 + -0 is -0", '+', {true, 0, 0}, {true, 0, 0}, {true, 0, 0}},
    {"-0 + +0 is +0", '+', {true, 0, 0}, {false, 0, 0}, {false, 0, 0}},
    {"+0 - +0 is +0", '-', {false, 0, 0}, {false, 0, 0}, {false, 0, 0}},
    {"-0 - +0 is -0", '-', {true, 0, 0}, {false, 0, 0}, {true, 0, 0}},
    {"0 + x is x",
     '+',
     {false, 0, 0},
     {true, 2, 0xB000000000000000u},
     {true, 2, 0xB000000000000000u}},
    {"-3 + 1 = -2",
     '+',
     {true, 1, 0xC000000000000000u},
     {false, 0, H},
     {true, 1, H}},
    {"1 + -3 = -2: the larger second",
     '+',
     {false, 0, H},
     {true, 1, 0xC000000000000000u},
     {true, 1, H}},
    {"254 - 254 is +0",
     '-',
     {false, 7, 0xFE00000000000000u},
     {false, 7, 0xFE00000000000000u},
     {false, 0, 0}},

    // Products.
    {"3 * 5 = 15 exactly",
     '*',
     {false, 1, 0xC000000000000000u},
     {false, 2, 0xA000000000000000u},
     {false, 3, 0xF000000000000000u}},
    {"(2^63 + 1) * 3: a tie, up to even",
     '*',
     {false, 63, H | 1},
     {false, 1, 0xC000000000000000u},
     {false, 64, 0xC000000000000002u}},
    {"(2^63 + 3) * 3: a tie, kept even",
     '*',
     {false, 63, H | 3},
     {false, 1, 0xC000000000000000u},
     {false, 64, 0xC000000000000004u}},
    {"(2 - 2^-63)^2: bits far below, rounded down",
     '*',
     {false, 0, ones},
     {false, 0, ones},
     {false, 1, 0xFFFFFFFFFFFFFFFEu}},
    {"a product whose rounding carries into the exponent",
     '*',
     {false, 0, 0xd9d47572ecfc6738u},
     {false, 0, 0x966de6046ee7501bu},
     {false, 1, H}},
    {"-2 * 3 = -6",
     '*',
     {true, 1, H},
     {false, 1, 0xC000000000000000u},
     {true, 2, 0xC000000000000000u}},
    {"-2 * -3 = 6",
     '*',
     {true, 1, H},
     {true, 1, 0xC000000000000000u},
     {false, 2, 0xC000000000000000u}},
    {"-0 * 5 = -0",
     '*',
     {true, 0, 0},
     {false, 2, 0xA000000000000000u},
     {true, 0, 0}},
    {"0 * -5 = -0",
     '*',
     {false, 0, 0},
     {true, 2, 0xA000000000000000u},
     {true, 0, 0}},
    {"-0 * -5 = +0",
     '*',
     {true, 0, 0},
     {true, 2, 0xA000000000000000u},
     {false, 0, 0}},

    // Quotients. A quotient of two 64-bit significands never lies exactly
    // half way, nor rounds up to the next power of two: only above or
    // below half, with either significand the larger.
    {"254 / 2 = 127 exactly",
     '/',
     {false, 7, 0xFE00000000000000u},
     {false, 1, H},
     {false, 6, 0xFE00000000000000u}},
    {"1 / 3 rounds up",
     '/',
     {false, 0, H},
     {false, 1, 0xC000000000000000u},
     {false, -2, 0xAAAAAAAAAAAAAAABu}},
    {"5 / 3 rounds down",
     '/',
     {false, 2, 0xA000000000000000u},
     {false, 1, 0xC000000000000000u},
     {false, 0, 0xD555555555555555u}},
    {"26 / 3: the larger dividend significand, rounded up",
     '/',
     {false, 4, 0xD000000000000000u},
     {false, 1, 0xC000000000000000u},
     {false, 3, 0x8AAAAAAAAAAAAAABu}},
    {"25 / 3: the larger dividend significand, rounded down",
     '/',
     {false, 4, 0xC800000000000000u},
     {false, 1, 0xC000000000000000u},
     {false, 3, 0x8555555555555555u}},
    {"254 / 306, the real transfer's slope",
     '/',
     {false, 7, 0xFE00000000000000u},
     {false, 8, 0x9900000000000000u},
     {false, -1, 0xD47F29D47F29D47Fu}},
    {"254 / -9000, no valid cell's slope",
     '/',
     {false, 7, 0xFE00000000000000u},
     {true, 13, 0x8CA0000000000000u},
     {true, -6, 0xE7324A2EE05EA9C2u}},
    {"0 / -3 = -0",
     '/',
     {false, 0, 0},
     {true, 1, 0xC000000000000000u},
     {true, 0, 0}},
    {"-0 / 3 = -0",
     '/',
     {true, 0, 0},
     {false, 1, 0xC000000000000000u},
     {true, 0, 0}},
};

// Runs the arithmetic under test. Any character other than the first three divides, so a new
// operator in a table needs its own case both here and in the long double overload.
Extended apply(char op, const Extended &a, const Extended &b) {
  switch (op) {
  case '+':
    return a + b;
  case '-':
    return a - b;
  case '*':
    return a * b;
  default:
    return a / b;
  }
}

// The reference for the overload above: the same switch in the machine's own arithmetic. Its
// results are comparable with Extended only where x87_long_double holds, so callers check that
// first.
long double apply(char op, long double a, long double b) {
  switch (op) {
  case '+':
    return a + b;
  case '-':
    return a - b;
  case '*':
    return a * b;
  default:
    return a / b;
  }
}

} // namespace

// Checks each row twice where possible: Extended against the table, then the processor against the
// same table. If only the second check fails, the expected bits are in doubt rather than Extended.
TEST(Extended, OperationsRoundToNearestEven) {
  for (const OperationCase &c : operation_cases) {
    SCOPED_TRACE(c.name);
    const Extended got = apply(c.op, make(c.a), make(c.b));
    EXPECT_TRUE(same(got, c.expected))
        << show(got) << ", expected " << show(make(c.expected));
    // A plain if on a constant, so the long double branch is still compiled on every platform
    // although it runs only where the format matches.
    if (x87_long_double) {
      // volatile forces the operands to be read at run time, so the compiler cannot work out the
      // result itself and the processor really does the operation.
      const volatile long double a = to_long_double(make(c.a));
      const volatile long double b = to_long_double(make(c.b));
      const Extended x87 = from_long_double(apply(c.op, a, b));
      EXPECT_TRUE(same(x87, c.expected)) << "long double gives " << show(x87);
    }
  }
}

TEST(Extended, ExactFromIntegersAndFloats) {
  // The extremes are the delicate rows. The largest value, 2^63 - 1, has 63 bits and is shifted up
  // by one to set the top bit, giving 2^64 - 2, or ones - 1, with exponent 62. The least has
  // magnitude 2^63, which no int64_t holds, so negating it as a signed number would overflow.
  const struct {
    std::int64_t n;
    Parts expected;
  } ints[] = {
      {0, {false, 0, 0}},
      {1, {false, 0, H}},
      {-1, {true, 0, H}},
      {254, {false, 7, 0xFE00000000000000u}},
      {32767, {false, 14, 0xFFFE000000000000u}},
      {-32768, {true, 15, H}},
      {std::numeric_limits<std::int64_t>::max(), {false, 62, ones - 1}},
      {std::numeric_limits<std::int64_t>::min(), {true, 63, H}},
  };
  for (const auto &c : ints) {
    SCOPED_TRACE(c.n);
    EXPECT_TRUE(same(Extended::from_int(c.n), c.expected))
        << show(Extended::from_int(c.n));
  }

  // A subnormal float has no implicit leading bit, so it must be normalised: the least one becomes
  // H with exponent -149. The value just under FLT_MIN has 23 one bits, hence 0xFFFFFE at the top
  // and exponent -127.
  const struct {
    float f;
    Parts expected;
  } floats[] = {
      {0.0f, {false, 0, 0}},
      {-0.0f, {true, 0, 0}},
      {1.5f, {false, 0, 0xC000000000000000u}},
      {-254.0f, {true, 7, 0xFE00000000000000u}},
      {0.1f, {false, -4, 0xCCCCCD0000000000u}},
      {FLT_MIN, {false, -126, H}},
      {std::numeric_limits<float>::denorm_min(), {false, -149, H}},
      {-std::numeric_limits<float>::denorm_min(), {true, -149, H}},
      {std::nextafter(FLT_MIN, 0.0f), {false, -127, 0xFFFFFE0000000000u}},
      {FLT_MAX, {false, 127, 0xFFFFFF0000000000u}},
  };
  for (const auto &c : floats) {
    SCOPED_TRACE(c.f);
    const Extended x = Extended::from_float(c.f);
    EXPECT_TRUE(same(x, c.expected)) << show(x);
    // Every float fits exactly in 64 bits of significand, so the way back needs no rounding and
    // must return the same bits, the sign of -0 included.
    EXPECT_EQ(bits_of(x.to_float()), bits_of(c.f)) << "back to float";
  }
}

// A float keeps 24 of the 64 significand bits, so the lower 40 are rounded away and bit 39 alone
// is the tie. With 3 << 39, bit 40 makes the kept part odd and bit 39 adds the half, so it goes up
// to the even 0x3F800002. Below 2^-126 the step stays at 2^-149 and fewer bits are kept: 2^-151 is
// then a quarter step and drops out.
TEST(Extended, ToFloatRoundsToNearestEven) {
  const struct {
    const char *name;
    Parts x;
    std::uint32_t expected; // the float's bits
  } cases[] = {
      {"1 + 2^-24: a tie, kept even",
       {false, 0, H | std::uint64_t{1} << 39},
       0x3F800000},
      {"1 + 3 * 2^-24: a tie, up to even",
       {false, 0, H | std::uint64_t{3} << 39},
       0x3F800002},
      {"1 + 2^-24 + 2^-63: above the tie",
       {false, 0, H | std::uint64_t{1} << 39 | 1},
       0x3F800001},
      {"2 - 2^-25: rounding carries into the exponent",
       {false, 0, 0xFFFFFF8000000000u},
       0x40000000},
      {"2 - 2^-63", {false, 0, ones}, 0x40000000},
      {"just below half past the largest float",
       {false, 127, 0xFFFFFF7FFFFFFFFFu},
       0x7F7FFFFF},
      {"half past the largest float: a tie, up to infinity",
       {false, 127, 0xFFFFFF8000000000u},
       0x7F800000},
      {"2^128 is infinity", {false, 128, H}, 0x7F800000},
      {"-2^128 is -infinity", {true, 128, H}, 0xFF800000},
      {"2^-149, the least subnormal", {false, -149, H}, 0x00000001},
      {"2^-150: a tie, down to even 0", {false, -150, H}, 0x00000000},
      {"just above 2^-150", {false, -150, H | 1}, 0x00000001},
      {"3 * 2^-150: a tie, up to even",
       {false, -149, 0xC000000000000000u},
       0x00000002},
      {"-2^-151 is -0", {true, -151, H}, 0x80000000},
      {"2^-127 + 2^-151: subnormal, rounded down",
       {false, -127, H | std::uint64_t{1} << 39},
       0x00400000},
      {"just below 2^-126: rounded up to the least normal",
       {false, -127, ones},
       0x00800000},
      {"+0", {false, 0, 0}, 0x00000000},
      {"-0", {true, 0, 0}, 0x80000000},
      {"254 / 306", {false, -1, 0xD47F29D47F29D47Fu}, 0x3F547F2A},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bits_of(make(c.x).to_float()), c.expected);
    if (x87_long_double) {
      const volatile long double v = to_long_double(make(c.x));
      // The processor's narrowing conversion rounds to nearest even as well by default, so it
      // confirms the expected bits independently of to_float.
      EXPECT_EQ(bits_of(static_cast<float>(v)), c.expected) << "long double";
    }
  }
}

TEST(Extended, TruncationTowardZero) {
  // The x87 stores this value when a conversion to a 64-bit integer is out of range. It equals
  // -2^63, so the row for -2^63, which does fit, expects the same number.
  const std::int64_t indefinite = std::numeric_limits<std::int64_t>::min();
  // The range is decided by the exponent: with 62 the value is below 2^63 and fits. The row with
  // ones and exponent 62 is really 2^63 - 1/2, so it also shows that the fraction is cut off and
  // not rounded up to 2^63, which would not fit.
  const struct {
    Parts x;
    std::int64_t expected;
  } cases[] = {
      {{false, 1, 0xA000000000000000u}, 2},                  // 2.5
      {{true, 1, 0xA000000000000000u}, -2},                  // -2.5
      {{false, -1, 0xC000000000000000u}, 0},                 // 0.75
      {{true, -1, 0xC000000000000000u}, 0},                  // -0.75
      {{false, 7, 0xFDFFFF0000000000u}, 253},                // 253.99998...
      {{false, 7, 0xFE00000000000000u}, 254},                // 254
      {{false, 62, H}, std::int64_t{1} << 62},               // 2^62
      {{false, 62, ones}, std::int64_t{0x7FFFFFFFFFFFFFFF}}, // 2^63 - 1
      {{false, 63, H}, indefinite},                          // 2^63
      {{true, 63, H}, indefinite},                           // -2^63
      {{false, 63, ones}, indefinite},                       // 2^64 - 1
      {{false, 70, H}, indefinite},                          // 2^70
      {{false, 0, 0}, 0},
      {{true, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(show(make(c.x)));
    EXPECT_EQ(make(c.x).truncated(), c.expected);
  }
}

TEST(Extended, ComparisonsTreatBothZerosAsOne) {
  // one_and_ulp differs from one in the last significand bit alone, while tiny has the same
  // significand as one and differs only in exponent. Between them they show that both parts are
  // compared.
  const Parts zero{false, 0, 0}, minus_zero{true, 0, 0}, one{false, 0, H},
      minus_one{true, 0, H}, minus_two{true, 1, H}, two{false, 1, H},
      one_and_ulp{false, 0, H | 1}, tiny{false, -100, H};
  // Rows mostly come in both orders. For negative values the order of magnitudes turns round:
  // minus_two has the larger exponent yet is the lesser.
  const struct {
    Parts a, b;
    bool less, equal;
  } cases[] = {
      {zero, minus_zero, false, true},
      {minus_zero, zero, false, true},
      {minus_one, zero, true, false},
      {zero, minus_one, false, false},
      {minus_zero, tiny, true, false},
      {minus_zero, minus_one, false, false},
      {tiny, minus_zero, false, false},
      {one, one_and_ulp, true, false},
      {one_and_ulp, one, false, false},
      {minus_two, minus_one, true, false},
      {minus_one, minus_two, false, false},
      {one, two, true, false},
      {tiny, one, true, false},
      {minus_one, one, true, false},
      {two, two, false, true},
  };
  for (const auto &c : cases) {
    const Extended a = make(c.a), b = make(c.b);
    SCOPED_TRACE(show(a) + " against " + show(b));
    // There is no NaN among these values, so exactly one of less, equal and greater holds, and the
    // two stored flags are enough to predict all six operators.
    const bool greater = !c.less && !c.equal;
    EXPECT_EQ(a < b, c.less);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    EXPECT_EQ(a > b, greater);
    EXPECT_EQ(a <= b, c.less || c.equal);
    EXPECT_EQ(a >= b, greater || c.equal);
  }
}

// The two 128-bit steps, with results known in full.
TEST(Extended, WideProductAndQuotient) {
  // U128 is written high word first. The row ones * ones is the largest product: (2^64 - 1)^2 =
  // 2^128 - 2^65 + 1, so the high word is 2^64 - 2 and the low word 1, which takes every carry
  // between partial products.
  const struct {
    std::uint64_t a, b;
    U128 product;
  } products[] = {
      {0, ones, {0, 0}},
      {ones, ones, {ones - 1, 1}},
      {H, 2, {1, 0}},
      {0xFFFFFFFFu, 0xFFFFFFFFu, {0, 0xFFFFFFFE00000001u}},
      {0x123456789ABCDEF0u,
       0x0FEDCBA987654321u,
       {0x0121FA00AD77D742u, 0x2236D88FE5618CF0u}},
  };
  for (const auto &c : products) {
    const U128 p = multiply_64x64(c.a, c.b);
    EXPECT_EQ(p.hi, c.product.hi) << c.a << " * " << c.b;
    EXPECT_EQ(p.lo, c.product.lo) << c.a << " * " << c.b;
  }

  // In each row the dividend's high word is less than the divisor, the condition for the quotient
  // to fit in 64 bits. {1, 0} / 3 is 2^64 / 3, so 0x5555555555555555 with remainder 1; the last
  // row is the last product above with 5 added.
  const struct {
    U128 n;
    std::uint64_t d, q, r;
  } quotients[] = {
      {{0, 7}, 2, 3, 1},
      {{ones - 1, 1}, ones, ones, 0},
      {{1, 0}, 3, 0x5555555555555555u, 1},
      {{H - 1, ones}, H, ones, H - 1},
      {{0x0121FA00AD77D742u, 0x2236D88FE5618CF5u},
       0x0FEDCBA987654321u,
       0x123456789ABCDEF0u,
       5},
  };
  for (const auto &c : quotients) {
    std::uint64_t r = 0;
    EXPECT_EQ(divide_128by64(c.n, c.d, r), c.q) << c.n.hi << ":" << c.n.lo;
    EXPECT_EQ(r, c.r) << c.n.hi << ":" << c.n.lo;
  }

  // Whatever the operands, q * d + r gives back the dividend.
  std::mt19937_64 random(8821);
  for (int k = 0; k < 100000; ++k) {
    // Setting the low bit keeps the divisor from being 0, at the price of trying odd divisors
    // alone.
    const std::uint64_t d = random() | 1;
    // Reducing the high word modulo d keeps it below d, so the quotient fits in 64 bits. Braces
    // evaluate their values left to right, so the fixed seed gives the same dividends on each run.
    const U128 n{random() % d, random()};
    std::uint64_t r = 0;
    const std::uint64_t q = divide_128by64(n, d, r);
    const U128 back = multiply_64x64(q, d);
    const std::uint64_t lo = back.lo + r;
    // Unsigned addition wraps, and the sum is smaller than back.lo exactly when it did; that is
    // the carry into the high word.
    const std::uint64_t hi = back.hi + (lo < back.lo ? 1u : 0u);
    // Needed beside the identity below: a quotient one too small with a remainder d too large
    // would also give back the dividend.
    ASSERT_LT(r, d);
    ASSERT_EQ(hi, n.hi) << n.hi << ":" << n.lo << " / " << d;
    ASSERT_EQ(lo, n.lo) << n.hi << ":" << n.lo << " / " << d;
  }
}

// Operands of every sign and alignment, each operation against the x87.
TEST(Extended, MatchesLongDoubleOnRandomOperands) {
  if (!x87_long_double)
    GTEST_SKIP() << "long double here is not the x87's double-extended";
  std::mt19937_64 random(1520);
  auto operand = [&random]() {
    const std::uint64_t bits = random();
    // Short significands too, so that exact results and ties come up.
    const int width = static_cast<int>(random() % 65);
    // Keeps the top width bits of the random word, forces the highest of them to 1 and shifts them
    // up against bit 63. With width 3 the result is 1xx followed by 61 zeros. Width 0 stands for
    // zero and is split off because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t sig =
        width == 0 ? 0
                   : (bits >> (64 - width) | std::uint64_t{1} << (width - 1))
                         << (64 - width);
    // Exponents run from -160 to 160, past both ends of the float range, so to_float meets
    // infinity, subnormals and zero. Products and quotients stay far inside the x87's own exponent
    // range, so overflow there never enters the comparison.
    return Extended::from_parts((random() & 1) != 0,
                                static_cast<std::int32_t>(random() % 321) - 160,
                                sig);
  };
  int wrong = 0;
  // Ends after ten mismatches, since one broken rounding rule would otherwise report many
  // thousands of operands.
  for (int k = 0; k < 400000 && wrong < 10; ++k) {
    const Extended a = operand(), b = operand();
    const volatile long double la = to_long_double(a), lb = to_long_double(b);
    for (char op : {'+', '-', '*', '/'}) {
      // A zero divisor makes long double give an infinity or a NaN, and neither can be written as
      // a sign, exponent and significand.
      if (op == '/' && b.is_zero())
        continue;
      const Extended got = apply(op, a, b);
      const long double want = apply(op, la, lb);
      // The count stands behind the && so it grows on a mismatch only, and the limit of ten holds
      // within a round as well, where several operators may disagree.
      if (!same(got, {std::signbit(want), from_long_double(want).exponent(),
                      from_long_double(want).significand()}) &&
          ++wrong <= 10)
        ADD_FAILURE() << show(a) << " " << op << " " << show(b) << ": "
                      << show(got) << ", long double "
                      << show(from_long_double(want));
    }
    if (bits_of(a.to_float()) != bits_of(static_cast<float>(la)) &&
        ++wrong <= 10)
      ADD_FAILURE() << show(a) << " to float";
    // The bounds lie just inside 2^63, about 9.22e18, and are tested first: converting a floating
    // value outside the integer's range is undefined in C++. Results out of range are left to the
    // truncation table.
    if (la > -9e18L && la < 9e18L &&
        a.truncated() != static_cast<std::int64_t>(la) && ++wrong <= 10)
      ADD_FAILURE() << show(a) << " truncated";
    if ((a < b) != (la < lb) || (a == b) != (la == lb))
      if (++wrong <= 10)
        ADD_FAILURE() << show(a) << " compared with " << show(b);
  }
}
