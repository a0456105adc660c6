// What the heightmap tests share: the ground of a generated quad with the
// kinds of no-data a real one has, and the figures of a heightmap's JSON.
#ifndef VALDOREN_TEST_HEIGHTMAP_FIXTURE_H
#define VALDOREN_TEST_HEIGHTMAP_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

// Where a cell of a `rows` x `cols` quad lies: on its ground, in a fill
// wedge (a wide one in the west, wider than gdal_fillnodata's default reach
// of 100 cells, a narrower one in the east, shallow ones north and south),
// or in a void inside (one of three holes, one in the lowest ground).
enum class QuadPart { Ground, Wedge, Hole };
inline QuadPart quad_part(int r, int c, int rows, int cols) {
  const double x = c, y = r;
  if (x < 130 * (1 - y / rows) || x > cols - 1 - 40 * (y / rows) ||
      y < 8 * (x / cols) || y > rows - 1 - 8 * (1 - x / cols))
    return QuadPart::Wedge;
  const auto inside = [&](double cy, double cx, double radius) {
    return (y - cy) * (y - cy) + (x - cx) * (x - cx) < radius * radius;
  };
  if (inside(250, 60, 12) || inside(120, 150, 20) || inside(60, 200, 6))
    return QuadPart::Hole;
  return QuadPart::Ground;
}

// The number after "key": in a heightmap's JSON, the nth of a list; NaN
// (and a failure) when the key is not there.
inline double json_figure(const std::string &json, const std::string &key,
                          int nth = 0) {
  std::string::size_type at = json.find("\"" + key + "\": ");
  EXPECT_NE(at, std::string::npos) << key << " in " << json;
  if (at == std::string::npos)
    return NAN;
  at += key.size() + 4;
  for (int i = 0; i <= nth; ++i) {
    at = json.find_first_of("-0123456789", at);
    if (i < nth)
      at = json.find_first_of(",]", at);
  }
  return std::strtod(json.c_str() + at, nullptr);
}

#endif
