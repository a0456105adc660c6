// What Unity and Unreal take as a heightmap: the sizes they import, the
// 16-bit levels in their row order, and the figures a user types into the
// import dialog, as a small JSON sidecar.
#ifndef VALDOREN_HEIGHTMAP_PRESET_H
#define VALDOREN_HEIGHTMAP_PRESET_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace heightmap {

enum class Engine { Unity, Unreal };

// "unity" or "unreal", as the command line and the sidecar name them.
const char *engine_name(Engine engine);

struct Size {
  std::int32_t columns, rows;
  bool operator==(const Size &other) const {
    return columns == other.columns && rows == other.rows;
  }
};

// The engine's smallest size holding `columns` x `rows` samples, or none
// when even its largest does not. Unity: the square 2^k + 1 from 33 to
// 4097. Unreal: the recommended landscape sizes, the squares 127 to 8129
// and the pairs of one step apart (each side a whole number of the same
// components), the fewest samples first.
std::optional<Size> size_for(Engine engine, std::int32_t columns,
                             std::int32_t rows);

// The largest size, for the message that refuses a larger transfer.
Size largest_size(Engine engine);

// The elevations the levels 0 and 65535 stand for.
struct Scale {
  double lowest, highest;
};

// The level of an elevation: linear from `scale.lowest` (0) to
// `scale.highest` (65535), rounded to the nearest, held in 0..65535. A
// scale of no span gives 0 throughout.
std::uint16_t level_of(double elevation, const Scale &scale);

// The levels of `samples` (size.rows x size.columns, north row first) in
// the engine's row order: Unity's south row first (what it imports without
// "Flip vertically"), Unreal's north row first.
std::vector<std::uint16_t> levels(Engine engine,
                                  const std::vector<float> &samples,
                                  const Size &size, const Scale &scale);

// A foot of elevation in metres: the US survey foot, the foot of the
// national mapping the DEMs' contours and datums (NGVD 29) come from.
constexpr double us_survey_foot_m = 1200.0 / 3937.0;

// What the sidecar states. The transfer's spacing and elevations are
// given in metres.
struct Figures {
  Engine engine;
  Size size;                  // the heightmap's samples
  std::int32_t columns, rows; // the transfer's cells
  double cell_x_m, cell_y_m;  // its cell spacing
  double lowest_m, highest_m; // the scale's ends
};

// The sidecar's text: engine, resolution [columns, rows], width_m and
// length_m (the span of the samples: the transfer's columns - 1 and rows - 1
// times its spacing), min_m, max_m, height_m, and for Unreal scale_cm
// [x, y, z]: the sample spacing in centimetres and the Z scale that makes
// the 16-bit range height_m tall (Unreal's 512 units of it at Z scale 100).
std::string sidecar_json(const Figures &figures);

} // namespace heightmap

#endif
