#pragma once
// For end-to-end tests: what a pixel (0xRRGGBB, as Screen reads it) shows.
// The interface is grey on near-black with the skin's orange; the test
// picture's bars and thumbnails are saturated colours it never shows.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace app_testing::colour {

inline int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
inline int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
inline int blue(std::uint32_t p) { return int(p & 0xFF); }
inline int highest(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}); }
inline int lowest(std::uint32_t p) { return std::min({red(p), green(p), blue(p)}); }
inline int spread(std::uint32_t p) { return highest(p) - lowest(p); }

// White text and marks.
inline bool bright(std::uint32_t p) { return lowest(p) > 180; }
// Light text and marks, such as a bar's buttons.
inline bool light(std::uint32_t p) { return lowest(p) > 150; }
// Light grey text on the dark faces.
inline bool pale(std::uint32_t p) { return lowest(p) > 120; }
// Anything drawn over the window's near-black background (a row's frame, text, picture).
inline bool lit(std::uint32_t p) { return highest(p) > 40; }
// The skin's orange: the chosen tree node, page button, tab, ticked box.
inline bool accent(std::uint32_t p) { return red(p) > 140 && red(p) > green(p) + 50 && green(p) > blue(p) && blue(p) < 100; }
// The warning icon's orange red.
inline bool warning_orange(std::uint32_t p) { return red(p) > 180 && green(p) < 140 && blue(p) < 120; }
// Two bars of the test picture.
inline bool cyan(std::uint32_t p) { return red(p) < 100 && green(p) > 180 && blue(p) > 180; }
inline bool magenta(std::uint32_t p) { return red(p) > 180 && green(p) < 100 && blue(p) > 180; }
// A pixel of a thumbnail or the picture, dimmed or not.
inline bool colourful(std::uint32_t p) { return spread(p) > 60; }
// One not under the wash that dims what cannot play.
inline bool vivid(std::uint32_t p) { return highest(p) > 220 && spread(p) > 150; }
inline bool vivid(std::optional<std::uint32_t> p) { return p && vivid(*p); }

}
