// Rendered 1920x1080 screen stills, as the codec and packing benchmarks use them: a document
// read with scroll stops, a manual page paged through in a terminal, typing in an editor, and
// switches between the three, thirty stills each; stored as the capture helper stores a still
// (JPEG quality 95, 4:2:0). Rendering needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace vantorel::bench {

inline constexpr int screen_width = 1920;
inline constexpr int screen_height = 1080;
inline constexpr int stills_per_scene = 30;
inline constexpr int corpus_stills = 4 * stills_per_scene;

// Still `index` of the corpus, 0 to corpus_stills - 1.
QImage render_still(int index);

// The still as the capture helper stores it; exits the program when encoding fails.
std::vector<std::uint8_t> capture_jpeg(const QImage& image);

}  // namespace vantorel::bench
