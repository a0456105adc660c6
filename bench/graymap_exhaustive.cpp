// The gray map as the program computes it (Extended, on integers) against
// the same map computed in long double, where long double is the x87's
// double-extended format: for every span from 1 to 32766 at a set of lowest
// elevations, and for the spans past 32767 that a run or a user's range can
// give, the slope and intercept (their bits and their "%.5f" lines) and the
// level of every elevation the map is asked for, in the plain map and in a
// user's range.
//
//   graymap_exhaustive [THREADS]
//
// Prints the count of comparisons, of mismatches and the time; exit status
// 1 on any mismatch, 77 where long double is not double-extended.
#include "raster/graymap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t first_valid = -999;
constexpr std::int32_t int16_min = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t int16_max = std::numeric_limits<std::int16_t>::max();

// The map as the x87 computes it, in the program's earlier form.
GrayMap reference_map(std::int16_t highest, std::int16_t lowest) {
  const std::int32_t span = std::int32_t{highest} - lowest;
  if (span == 0)
    return {0.0f, 127.0f};
  const auto wrapped =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(span));
  const long double divisor = span > 32767 ? span : wrapped;
  const long double q = static_cast<long double>(254.0f) / divisor;
  return {static_cast<float>(q),
          static_cast<float>(static_cast<long double>(254.0f) -
                             q * static_cast<long double>(highest))};
}

std::uint8_t reference_level(std::int32_t e, float slope, float intercept) {
  const long double v =
      static_cast<long double>(e) * static_cast<long double>(slope) +
      static_cast<long double>(intercept);
  const long level = !(v > 0) ? 0 : v >= 254 ? 254 : static_cast<long>(v);
  return static_cast<std::uint8_t>(level);
}

void reference_levels(std::uint8_t *levels, std::int32_t lowest,
                      std::int32_t highest, float slope, float intercept) {
  std::memset(levels, 255, 65536);
  for (std::int32_t e = std::max(lowest, first_valid); e <= highest; ++e)
    levels[static_cast<std::uint16_t>(e)] =
        reference_level(e, slope, intercept);
}

void reference_range_levels(std::uint8_t *levels, std::int32_t range_max,
                            float slope, float intercept) {
  reference_levels(levels, int16_min, int16_max, slope, intercept);
  for (std::int32_t e = std::max(range_max, first_valid); e <= int16_max; ++e)
    levels[static_cast<std::uint16_t>(e)] = 254;
}

// One map to check: the extremes, and whether they are a user's range.
struct Case {
  std::int16_t lowest;
  std::int16_t highest;
  bool user_range;
};

void add_spans(std::vector<Case> &cases, std::int32_t lowest,
               std::int32_t widest, bool user_range) {
  for (std::int32_t span = 1; span <= widest && lowest + span <= int16_max;
       ++span)
    cases.push_back({static_cast<std::int16_t>(lowest),
                     static_cast<std::int16_t>(lowest + span), user_range});
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  // The valid floor and its neighbours, 0, typical lowest elevations of a
  // 7.5-minute DEM, and the far ends of 16 bits.
  const std::int32_t lowest[] = {-32768, -32767, -20000, -1001, -1000, -999,
                                 -998,   -500,   -1,     0,     1,     100,
                                 1403,   8000,   16383,  30000, 32766};
  for (std::int32_t low : lowest)
    add_spans(cases, low, 32766, false);
  // Every span with the highest at 32767.
  for (std::int32_t span = 1; span <= 32766; ++span)
    cases.push_back({static_cast<std::int16_t>(int16_max - span),
                     static_cast<std::int16_t>(int16_max), false});
  // Spans past 32767 with a valid lowest: the 16-bit range wraps, the map
  // divides by the true span.
  for (std::int32_t span = 32767; span <= int16_max - first_valid; ++span)
    cases.push_back({static_cast<std::int16_t>(first_valid),
                     static_cast<std::int16_t>(first_valid + span), false});

  // A user's range maps every valid elevation, and may be any two 16-bit
  // values: every span from the lowest, and every span at a few others.
  add_spans(cases, int16_min, 65535, true);
  for (std::int32_t low : {-999, 0, 1403})
    add_spans(cases, low, 32766, true);
  for (std::int32_t span = 1; span <= 32766; ++span)
    cases.push_back({static_cast<std::int16_t>(int16_max - span),
                     static_cast<std::int16_t>(int16_max), true});
  return cases;
}

std::string fixed5(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
  return text;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Tally {
  std::atomic<std::uint64_t> comparisons{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex print;
  int printed = 0;

  void report(const Case &c, const char *what, const std::string &ours,
              const std::string &reference) {
    mismatches.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(print);
    if (++printed <= 20)
      std::fprintf(stderr, "mismatch: %s %d to %d: %s %s, long double %s\n",
                   c.user_range ? "range" : "extremes", c.lowest, c.highest,
                   what, ours.c_str(), reference.c_str());
  }
};

void check(const Case &c, std::uint8_t *ours, std::uint8_t *reference,
           Tally &tally) {
  const GrayMap got = gray_map_for(c.highest, c.lowest);
  const GrayMap want = reference_map(c.highest, c.lowest);
  if (!same_bits(got.slope, want.slope))
    tally.report(c, "slope", fixed5(got.slope), fixed5(want.slope));
  if (!same_bits(got.intercept, want.intercept))
    tally.report(c, "intercept", fixed5(got.intercept), fixed5(want.intercept));
  if (fixed5(got.slope) != fixed5(want.slope))
    tally.report(c, "slope line", fixed5(got.slope), fixed5(want.slope));
  if (fixed5(got.intercept) != fixed5(want.intercept))
    tally.report(c, "intercept line", fixed5(got.intercept),
                 fixed5(want.intercept));
  std::uint64_t compared = 4;

  // Both tables from the reference's slope and intercept: the levels are
  // checked on their own, whatever the maps did.
  std::int32_t from = std::max<std::int32_t>(c.lowest, first_valid);
  std::int32_t to = c.highest;
  if (c.user_range) {
    fill_range_levels(ours, c.highest, want.slope, want.intercept);
    reference_range_levels(reference, c.highest, want.slope, want.intercept);
    from = first_valid;
    to = int16_max;
  } else {
    fill_levels(ours, c.lowest, c.highest, want.slope, want.intercept);
    reference_levels(reference, c.lowest, c.highest, want.slope,
                     want.intercept);
  }
  // Every entry is compared; the count is of the elevations mapped.
  if (to >= from)
    compared += static_cast<std::uint64_t>(to - from + 1);
  if (std::memcmp(ours, reference, 65536) != 0)
    for (std::int32_t e = int16_min; e <= int16_max; ++e) {
      const auto k = static_cast<std::uint16_t>(e);
      if (ours[k] != reference[k])
        tally.report(c, ("level of " + std::to_string(e)).c_str(),
                     std::to_string(ours[k]), std::to_string(reference[k]));
    }
  tally.comparisons.fetch_add(compared, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char **argv) {
  if (std::numeric_limits<long double>::digits != 64) {
    std::fprintf(stderr,
                 "graymap_exhaustive: long double here has a "
                 "%d-bit significand, not the x87's 64: nothing to "
                 "check against\n",
                 std::numeric_limits<long double>::digits);
    return 77;
  }
  unsigned threads = std::thread::hardware_concurrency();
  if (argc > 1)
    threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  if (threads == 0)
    threads = 1;

  const auto start = std::chrono::steady_clock::now();
  const std::vector<Case> cases = all_cases();
  Tally tally;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<std::uint8_t> ours(65536), reference(65536);
      for (std::size_t k; (k = next.fetch_add(1)) < cases.size();)
        check(cases[k], ours.data(), reference.data(), tally);
    });
  for (std::thread &t : pool)
    t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  const std::uint64_t mismatches = tally.mismatches.load();
  std::printf("graymap_exhaustive: %zu maps, %llu comparisons, %llu "
              "mismatches, %.1f s on %u threads\n",
              cases.size(),
              static_cast<unsigned long long>(tally.comparisons.load()),
              static_cast<unsigned long long>(mismatches), seconds, threads);
  return mismatches == 0 ? 0 : 1;
}
