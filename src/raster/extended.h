// Binary floating point with a 64-bit significand, rounded to nearest (ties
// to even) after every operation: the x87's double-extended format, done on
// 64-bit integers so that the gray map comes out the same on every machine,
// whatever its long double is.
//
// A value is zero or sig * 2^(exp - 63) with the top bit of sig set, and a
// sign. The exponent is not bounded as the x87's 15 bits are, and there are
// no infinities or NaNs: the gray map's values (16-bit elevations, a slope
// and an intercept below 2^24 in size, and what comes of them) stay far
// inside that range, and it never divides by zero.
#ifndef VALDOREN_RASTER_EXTENDED_H
#define VALDOREN_RASTER_EXTENDED_H

#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>

class Extended {
public:
  // +0.
  constexpr Extended() = default;

  // Exact, as the x87's fild is.
  static Extended from_int(std::int64_t n);
  // Exact for every finite float, subnormals and -0 included, as the
  // x87's fld is.
  static Extended from_float(float f);
  // A value from its parts; a zero significand is a zero of that sign,
  // any other must have its top bit set.
  static Extended from_parts(bool negative, std::int32_t exponent,
                             std::uint64_t significand);

  // Rounded to nearest, ties to even, with single precision's subnormals
  // and overflow to infinity, as the x87's fstp to a float is.
  float to_float() const;
  // Truncated toward zero, as fisttp is; a value outside the 64-bit range
  // gives INT64_MIN, the x87's integer indefinite.
  std::int64_t truncated() const;

  bool negative() const { return negative_; }
  bool is_zero() const { return sig_ == 0; }
  std::int32_t exponent() const { return exp_; }
  std::uint64_t significand() const { return sig_; }

  Extended operator-() const;
  friend Extended operator+(const Extended &a, const Extended &b);
  friend Extended operator-(const Extended &a, const Extended &b);
  friend Extended operator*(const Extended &a, const Extended &b);
  // b must not be zero.
  friend Extended operator/(const Extended &a, const Extended &b);

  // As the x87 compares: -0 equals +0.
  friend bool operator<(const Extended &a, const Extended &b);
  friend bool operator==(const Extended &a, const Extended &b);
  friend bool operator>(const Extended &a, const Extended &b) { return b < a; }
  friend bool operator<=(const Extended &a, const Extended &b) {
    return !(b < a);
  }
  friend bool operator>=(const Extended &a, const Extended &b) {
    return !(a < b);
  }
  friend bool operator!=(const Extended &a, const Extended &b) {
    return !(a == b);
  }

private:
  bool negative_ = false;
  std::int32_t exp_ = 0;
  std::uint64_t sig_ = 0;
};

// The two 128-bit steps the operations need. Where the compiler has a
// 128-bit integer they use it; elsewhere, and wherever the build defines
// VALDOREN_PORTABLE_WIDE, plain 64-bit code does the same.
struct U128 {
  std::uint64_t hi;
  std::uint64_t lo;
};

// a * b, exactly.
U128 multiply_64x64(std::uint64_t a, std::uint64_t b);
// n / d with its remainder; n.hi must be below d, so that the quotient
// fits in 64 bits.
std::uint64_t divide_128by64(U128 n, std::uint64_t d, std::uint64_t &rem);

#if defined(__SIZEOF_INT128__) && !defined(VALDOREN_PORTABLE_WIDE)
#define VALDOREN_EXTENDED_INT128 1
#endif

namespace extended_detail {

#ifdef VALDOREN_EXTENDED_INT128
__extension__ typedef unsigned __int128 native_u128;
#endif

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

inline int leading_zeros(std::uint64_t v) {
#if defined(VALDOREN_EXTENDED_INT128) && defined(__GNUC__)
  return __builtin_clzll(v);
#else
  int n = 0;
  for (int step = 32; step > 0; step /= 2)
    if ((v >> (64 - step)) == 0) {
      v <<= step;
      n += step;
    }
  return n;
#endif
}

// v shifted right by d places in 128 bits; any 1 shifted out sets the
// lowest bit, so that what lies below the rounding place still shows as
// above or below exactly half.
inline U128 shift_right_jamming(U128 v, std::int64_t d) {
  if (d == 0)
    return v;
  if (d < 64) {
    const auto s = static_cast<unsigned>(d);
    const bool lost = (v.lo << (64 - s)) != 0;
    return {v.hi >> s, (v.lo >> s) | (v.hi << (64 - s)) | (lost ? 1u : 0u)};
  }
  if (d == 64)
    return {0, v.hi | (v.lo != 0 ? 1u : 0u)};
  if (d < 128) {
    const auto s = static_cast<unsigned>(d - 64);
    const bool lost = (v.hi << (64 - s)) != 0 || v.lo != 0;
    return {0, (v.hi >> s) | (lost ? 1u : 0u)};
  }
  return {0, (v.hi | v.lo) != 0 ? 1u : 0u};
}

// The value hi:lo * 2^(exp - 127), hi's top bit set, rounded to a 64-bit
// significand: lo is what lies below it, half being 2^63.
inline Extended rounded(bool negative, std::int32_t exp, std::uint64_t hi,
                        std::uint64_t lo) {
  if (lo > top_bit || (lo == top_bit && (hi & 1) != 0)) {
    ++hi;
    if (hi == 0) { // 1.11...1 rounded up to 10.00...0
      hi = top_bit;
      ++exp;
    }
  }
  return Extended::from_parts(negative, exp, hi);
}

inline bool magnitude_below(const Extended &a, const Extended &b) {
  return a.exponent() < b.exponent() ||
         (a.exponent() == b.exponent() && a.significand() < b.significand());
}

} // namespace extended_detail

inline U128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#ifdef VALDOREN_EXTENDED_INT128
  const extended_detail::native_u128 p =
      static_cast<extended_detail::native_u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  const std::uint64_t low32 = 0xFFFFFFFFu;
  const std::uint64_t a0 = a & low32, a1 = a >> 32;
  const std::uint64_t b0 = b & low32, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0,
                      p11 = a1 * b1;
  // Below 3 * 2^32: no overflow.
  const std::uint64_t middle = (p00 >> 32) + (p01 & low32) + (p10 & low32);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
          (middle << 32) | (p00 & low32)};
#endif
}

inline std::uint64_t divide_128by64(U128 n, std::uint64_t d,
                                    std::uint64_t &rem) {
  assert(n.hi < d);
#ifdef VALDOREN_EXTENDED_INT128
  const extended_detail::native_u128 whole =
      (static_cast<extended_detail::native_u128>(n.hi) << 64) | n.lo;
  rem = static_cast<std::uint64_t>(whole % d);
  return static_cast<std::uint64_t>(whole / d);
#else
  // One quotient bit at a time. r stays below d; when shifting it loses a
  // top bit, it stood at 2^64 or more, above d.
  std::uint64_t q = 0, r = n.hi;
  for (int i = 63; i >= 0; --i) {
    const bool carried = (r & extended_detail::top_bit) != 0;
    r = (r << 1) | ((n.lo >> i) & 1);
    q <<= 1;
    if (carried || r >= d) {
      r -= d;
      q |= 1;
    }
  }
  rem = r;
  return q;
#endif
}

inline Extended Extended::from_parts(bool negative, std::int32_t exponent,
                                     std::uint64_t significand) {
  assert(significand == 0 || (significand & extended_detail::top_bit) != 0);
  Extended x;
  x.negative_ = negative;
  x.exp_ = significand == 0 ? 0 : exponent;
  x.sig_ = significand;
  return x;
}

inline Extended Extended::from_int(std::int64_t n) {
  if (n == 0)
    return {};
  const bool negative = n < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n)
                                           : static_cast<std::uint64_t>(n);
  const int k = extended_detail::leading_zeros(magnitude);
  return from_parts(negative, 63 - k, magnitude << k);
}

inline Extended Extended::from_float(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t field = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  assert(field != 0xFF);
  if (field == 0) {
    if (fraction == 0)
      return from_parts(negative, 0, 0);
    // Subnormal: fraction * 2^-149.
    const int k = extended_detail::leading_zeros(fraction);
    return from_parts(negative, -86 - k, std::uint64_t{fraction} << k);
  }
  return from_parts(negative, static_cast<std::int32_t>(field) - 127,
                    std::uint64_t{0x800000u | fraction} << 40);
}

inline float Extended::to_float() const {
  const std::uint32_t sign = negative_ ? 0x80000000u : 0;
  std::uint32_t bits = sign;
  if (sig_ != 0 && exp_ > 127) {
    bits = sign | 0x7F800000u; // infinity
  } else if (sig_ != 0) {
    // The 24 bits kept (fewer for a subnormal), with the hidden bit; adding
    // it to the exponent field below carries into the field when rounding
    // reaches the next power of two, up to infinity.
    int shift = 40;
    std::uint32_t field = 0;
    if (exp_ >= -126)
      field = static_cast<std::uint32_t>(exp_ + 126) << 23;
    else
      shift = 40 - 126 - exp_;
    std::uint64_t kept = 0;
    if (shift < 64) {
      kept = sig_ >> shift;
      const std::uint64_t rest = sig_ & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (kept & 1) != 0))
        ++kept;
    } else if (shift == 64 && sig_ > extended_detail::top_bit) {
      kept = 1; // above half the least subnormal
    }
    bits = sign | (field + static_cast<std::uint32_t>(kept));
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline std::int64_t Extended::truncated() const {
  if (sig_ == 0 || exp_ < 0)
    return 0;
  if (exp_ >= 63) // -2^63 itself included: the same bits
    return std::numeric_limits<std::int64_t>::min();
  const std::uint64_t magnitude = sig_ >> (63 - exp_);
  return negative_ ? -static_cast<std::int64_t>(magnitude)
                   : static_cast<std::int64_t>(magnitude);
}

inline Extended Extended::operator-() const {
  Extended x = *this;
  x.negative_ = !negative_;
  return x;
}

inline Extended operator+(const Extended &a, const Extended &b) {
  if (a.is_zero() && b.is_zero())
    return Extended::from_parts(a.negative() && b.negative(), 0, 0);
  if (a.is_zero())
    return b;
  if (b.is_zero())
    return a;
  const bool swap = extended_detail::magnitude_below(a, b);
  const Extended &big = swap ? b : a;
  const Extended &small = swap ? a : b;
  const std::int64_t d =
      std::int64_t{big.exponent()} - std::int64_t{small.exponent()};
  const U128 s =
      extended_detail::shift_right_jamming({small.significand(), 0}, d);
  std::int32_t exp = big.exponent();

  if (big.negative() == small.negative()) {
    std::uint64_t hi = big.significand() + s.hi;
    std::uint64_t lo = s.lo;
    if (hi < big.significand()) { // carried out: one place right
      lo = (lo >> 1) | (hi << 63) | (lo & 1);
      hi = (hi >> 1) | extended_detail::top_bit;
      ++exp;
    }
    return extended_detail::rounded(big.negative(), exp, hi, lo);
  }

  // |big| >= |small|, so no borrow out; x - x is +0.
  std::uint64_t lo = 0 - s.lo;
  std::uint64_t hi = big.significand() - s.hi - (s.lo != 0 ? 1u : 0u);
  if (hi == 0 && lo == 0)
    return {};
  if (hi == 0) {
    hi = lo;
    lo = 0;
    exp -= 64;
  }
  const int k = extended_detail::leading_zeros(hi);
  if (k > 0) {
    hi = (hi << k) | (lo >> (64 - k));
    lo <<= k;
    exp -= k;
  }
  return extended_detail::rounded(big.negative(), exp, hi, lo);
}

inline Extended operator-(const Extended &a, const Extended &b) {
  return a + -b;
}

inline Extended operator*(const Extended &a, const Extended &b) {
  const bool negative = a.negative() != b.negative();
  if (a.is_zero() || b.is_zero())
    return Extended::from_parts(negative, 0, 0);
  U128 p = multiply_64x64(a.significand(), b.significand());
  std::int32_t exp = a.exponent() + b.exponent();
  if ((p.hi & extended_detail::top_bit) != 0) {
    ++exp;
  } else {
    p.hi = (p.hi << 1) | (p.lo >> 63);
    p.lo <<= 1;
  }
  return extended_detail::rounded(negative, exp, p.hi, p.lo);
}

inline Extended operator/(const Extended &a, const Extended &b) {
  assert(!b.is_zero());
  const bool negative = a.negative() != b.negative();
  if (a.is_zero())
    return Extended::from_parts(negative, 0, 0);
  // The dividend's significand placed so that the quotient has exactly 64
  // bits: 2^63 <= q < 2^64.
  U128 n{a.significand(), 0};
  std::int32_t exp = a.exponent() - b.exponent() - 1;
  if (a.significand() >= b.significand()) {
    n = {a.significand() >> 1, a.significand() << 63};
    ++exp;
  }
  std::uint64_t rem = 0;
  const std::uint64_t q = divide_128by64(n, b.significand(), rem);
  // What lies below q, as a fraction of 2^64: only how it stands to half
  // matters.
  const std::uint64_t other = b.significand() - rem;
  const std::uint64_t below = rem > other    ? extended_detail::top_bit | 1
                              : rem == other ? extended_detail::top_bit
                              : rem != 0     ? 1
                                             : 0;
  return extended_detail::rounded(negative, exp, q, below);
}

inline bool operator<(const Extended &a, const Extended &b) {
  if (a.is_zero() && b.is_zero())
    return false;
  if (a.is_zero())
    return !b.negative();
  if (b.is_zero())
    return a.negative();
  if (a.negative() != b.negative())
    return a.negative();
  return a.negative() ? extended_detail::magnitude_below(b, a)
                      : extended_detail::magnitude_below(a, b);
}

inline bool operator==(const Extended &a, const Extended &b) {
  if (a.is_zero() || b.is_zero())
    return a.is_zero() && b.is_zero();
  return a.negative() == b.negative() && a.exponent() == b.exponent() &&
         a.significand() == b.significand();
}

#endif
