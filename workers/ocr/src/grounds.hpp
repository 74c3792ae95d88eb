// The grounds of a still and which way round each is drawn. A ground is a flat stretch of one
// shade (a window, a title bar, a selected row, a button) with marks of its own on it, its text;
// where that text is lighter than the ground (white on a coloured bar, on the blue of a selected
// row), the ground is drawn light on dark, whatever its shade. Marks that lie between grounds
// (the edges of large glyphs, whose strokes are flat stretches of their own) and flat stretches
// without marks (those strokes, an empty panel) belong to the smallest ground around them.
// Threading: pure function.
#pragma once

#include <cstdint>
#include <vector>

struct Pix;

namespace vantorel::ocr {

enum class GroundPolarity : std::uint8_t {
    DarkOnLight,  // its text is darker than it
    LightOnDark,  // its text is lighter than it
};

struct Ground {
    int left = 0, top = 0, right = 0, bottom = 0;  // its extent in the still, right and bottom exclusive
    int shade = 0;                                 // its mean shade
    GroundPolarity polarity = GroundPolarity::DarkOnLight;
};

inline constexpr int kNoGround = -1;

// One pixel of the map of grounds stands for this many pixels of the still each way.
inline constexpr int kGroundScale = 2;

struct Grounds {
    int width = 0;  // of the map, kGroundScale times smaller than the still
    int height = 0;
    std::vector<Ground> grounds;
    // Per pixel of the map, row by row: the ground it lies on or belongs to, kNoGround on none (a
    // photograph, marks without a flat stretch around them).
    std::vector<int> ground_of;

    // The ground of the still's pixel (x, y), kNoGround for none.
    [[nodiscard]] int ground_at(int x, int y) const {
        const int map_x = x / kGroundScale;
        const int map_y = y / kGroundScale;
        if (map_x >= width || map_y >= height) return kNoGround;
        return ground_of[static_cast<std::size_t>(map_y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(map_x)];
    }
};

// `grey` is an 8-bit grey image.
[[nodiscard]] Grounds find_grounds(Pix* grey);

}  // namespace vantorel::ocr
