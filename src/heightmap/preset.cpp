/*
 * Fits a grid to Unity or Unreal by arithmetic alone: which size to resample to, which 16-bit
 * level an elevation gets, and what the sidecar says. The functions keep no state between calls.
 * The size comes first, since the samples must already have it when levels reads them, and the
 * sidecar has to be given that same size.
 */
#include "heightmap/preset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace heightmap {
namespace {

constexpr std::int32_t unreal_sides[] = {127, 253, 505, 1009, 2017, 4033, 8129};
constexpr std::size_t unreal_steps = sizeof unreal_sides / sizeof *unreal_sides;

bool holds(const Size &size, std::int32_t columns, std::int32_t rows) {
  return size.columns >= columns && size.rows >= rows;
}

std::int64_t samples(const Size &size) {
  return std::int64_t{size.columns} * size.rows;
}

// The shortest decimals that read back as the same double, without an
// exponent, which a user copies into a dialog as it stands.
std::string number(double value) {
  char text[64];
  for (int decimals = 0; decimals <= 20; ++decimals) {
    // Adds a decimal until the text reads back exactly: 30 stops at "30", 0.3048 at four decimals.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (std::strtod(text, nullptr) == value)
      return text;
  }
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

} // namespace

const char *engine_name(Engine engine) {
  return engine == Engine::Unity ? "unity" : "unreal";
}

std::optional<Size> size_for(Engine engine, std::int32_t columns,
                             std::int32_t rows) {
  if (engine == Engine::Unity) {
    // Runs through 33, 65, 129 and so on; 1201 x 900 cells get 2049 x 2049.
    for (std::int32_t side = 33; side <= 4097; side = 2 * side - 1)
      if (side >= columns && side >= rows)
        return Size{side, side};
    return std::nullopt;
  }
  // 8129 is 64 components of 127 quads and 4033 64 of 63: no pair of them
  // shares a component, so the pairs stop at 2017 x 4033.
  std::optional<Size> best;
  // Keeps the holding size with the fewest samples. For 300 x 200 cells, 505 x 253 (127,765
  // samples) beats 505 x 505 (255,025).
  auto consider = [&](const Size &size) {
    if (holds(size, columns, rows) && (!best || samples(size) < samples(*best)))
      best = size;
  };
  for (std::size_t i = 0; i < unreal_steps; ++i) {
    consider({unreal_sides[i], unreal_sides[i]});
    if (i + 2 < unreal_steps) {
      consider({unreal_sides[i], unreal_sides[i + 1]});
      consider({unreal_sides[i + 1], unreal_sides[i]});
    }
  }
  return best;
}

// Must match the last size that size_for tries for each engine, or the refusal would name a wrong
// limit.
Size largest_size(Engine engine) {
  return engine == Engine::Unity ? Size{4097, 4097} : Size{8129, 8129};
}

std::uint16_t level_of(double elevation, const Scale &scale) {
  const double span = scale.highest - scale.lowest;
  // Written as a negation so that a NaN span also gives 0.
  if (!(span > 0))
    return 0;
  // On a scale from 100 to 300, an elevation of 200 gives 32767.5 + 0.5, so level 32768.
  const double level =
      std::floor((elevation - scale.lowest) * 65535.0 / span + 0.5);
  // Clamped before the cast: a given range may leave elevations outside it, and converting an
  // out-of-range double to an integer is undefined.
  if (level <= 0)
    return 0;
  if (level >= 65535)
    return 65535;
  return static_cast<std::uint16_t>(level);
}

std::vector<std::uint16_t> levels(Engine engine,
                                  const std::vector<float> &samples,
                                  const Size &size, const Scale &scale) {
  const std::size_t width = static_cast<std::size_t>(size.columns);
  const std::size_t height = static_cast<std::size_t>(size.rows);
  std::vector<std::uint16_t> out(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    // Unity's rows are flipped: of 33 rows, north row 0 goes to row 32.
    const std::size_t to = engine == Engine::Unity ? height - 1 - r : r;
    for (std::size_t c = 0; c < width; ++c)
      out[to * width + c] = level_of(samples[r * width + c], scale);
  }
  return out;
}

std::string sidecar_json(const Figures &f) {
  const double width_m = (f.columns - 1) * f.cell_x_m;
  const double length_m = (f.rows - 1) * f.cell_y_m;
  const double height_m = f.highest_m - f.lowest_m;
  std::string text = "{\n  \"engine\": \"";
  text += engine_name(f.engine);
  text += "\",\n  \"resolution\": [" + std::to_string(f.size.columns) + ", " +
          std::to_string(f.size.rows) + "],\n";
  text += "  \"width_m\": " + number(width_m) + ",\n";
  text += "  \"length_m\": " + number(length_m) + ",\n";
  text += "  \"min_m\": " + number(f.lowest_m) + ",\n";
  text += "  \"max_m\": " + number(f.highest_m) + ",\n";
  text += "  \"height_m\": " + number(height_m);
  if (f.engine == Engine::Unreal) {
    // The width is spread over the heightmap's own gaps: 337 columns 30 m apart span 10,080 m,
    // which 505 samples cut into 504 steps of 2000 cm.
    const double x_cm = width_m * 100 / (f.size.columns - 1);
    const double y_cm = length_m * 100 / (f.size.rows - 1);
    // A height of 256 m gives 50.
    const double z = height_m * 100 / 512;
    text += ",\n  \"scale_cm\": [" + number(x_cm) + ", " + number(y_cm) + ", " +
            number(z) + "]";
  }
  text += "\n}\n";
  return text;
}

} // namespace heightmap
