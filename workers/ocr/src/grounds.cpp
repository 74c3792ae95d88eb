#include "grounds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include <leptonica/allheaders.h>

#include "vantorel/ocr/image_loader.hpp"

namespace vantorel::ocr {
namespace {

// Grounds are found in the still brought down to half its size, a quarter of the pixels: they are
// wider and higher than the text on them, and each pixel of the half is the mean of four, which
// also smooths a JPEG's noise. The sizes below are of pixels of the half.

// A pixel whose 3 x 3 neighbourhood spans at most this many shades lies on a flat stretch; a
// still saved as JPEG stays within it away from the edges its blocks ring along.
constexpr int kFlatSpread = 16;
// Neighbouring flat pixels are one stretch when their shades differ by at most this.
constexpr int kStep = 6;
// A stretch can be a ground when it covers this many pixels and is this many across each way.
constexpr long kMinGroundPixels = 50;
constexpr int kMinGroundSide = 4;
// A stretch is a ground when it carries marks of its own: this many pixels of them, with a shade
// this far from its own (the noise of a JPEG block inside a glyph's stroke never is). A pixel off
// every large stretch is a mark of the one large stretch within kMarkReach pixels of it; near
// two (an edge between a row and the next, between a large glyph's stroke and the page), it
// marks neither. Most of a ground's marks lie kInnerMargin or more inside its extent: a ground holds
// its text, where the odd mark along a large glyph's stroke lies at the stroke's edge.
constexpr long kMinMarkPixels = 6;
constexpr int kMarkContrast = 64;
constexpr int kMarkReach = 2;
constexpr int kInnerMargin = 1;
// Two JPEG blocks: the ringing around one glyph spans at most as much.
constexpr int kPieceGap = 8;

constexpr int kNone = kNoGround;
constexpr int kMany = -2;

struct Extent {
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = -1;  // inclusive
    int bottom = -1;
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    [[nodiscard]] bool contains(const Extent& other) const {
        return left <= other.left && top <= other.top && other.right <= right && other.bottom <= bottom;
    }
    [[nodiscard]] long area() const { return static_cast<long>(right - left + 1) * (bottom - top + 1); }
};

struct Stretch {
    Extent extent;
    long pixels = 0;
    long shade_sum = 0;
    // The marks it carries.
    long mark_pixels = 0;
    long inner_mark_pixels = 0;  // those at least kInnerMargin inside its extent
    long mark_shade_sum = 0;
    int farthest_mark = 0;  // the greatest difference of a mark's shade from its own
    bool large = false;
    int ground = kNone;  // its index among the grounds when it is one
    [[nodiscard]] int shade() const { return static_cast<int>(shade_sum / std::max(1L, pixels)); }
};

class GroundFinder {
public:
    explicit GroundFinder(Pix* grey)
        : width_(pixGetWidth(grey)),
          height_(pixGetHeight(grey)),
          shades_(pixel_count()),
          stretch_of_(pixel_count(), kNone) {
        const l_int32 wpl = pixGetWpl(grey);
        for (int y = 0; y < height_; ++y) {
            const l_uint32* row = pixGetData(grey) + static_cast<std::ptrdiff_t>(y) * wpl;
            for (int x = 0; x < width_; ++x) shades_[at(x, y)] = static_cast<std::uint8_t>(GET_DATA_BYTE(row, x));
        }
    }

    Grounds find() {
        find_stretches();
        find_marks();
        decide_grounds();
        return grounds();
    }

private:
    [[nodiscard]] std::size_t pixel_count() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    }
    [[nodiscard]] std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    // Whether each pixel's 3 x 3 neighbourhood spans at most kFlatSpread shades: the least and
    // greatest shade across each row of three, then down each column of three of those.
    [[nodiscard]] std::vector<std::uint8_t> flat_pixels() const {
        std::vector<std::uint8_t> low(pixel_count()), high(pixel_count());
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* row = shades_.data() + at(0, y);
            std::uint8_t* row_low = low.data() + at(0, y);
            std::uint8_t* row_high = high.data() + at(0, y);
            for (int x = 0; x < width_; ++x) {
                const std::uint8_t left = row[std::max(0, x - 1)];
                const std::uint8_t right = row[std::min(width_ - 1, x + 1)];
                row_low[x] = std::min({left, row[x], right});
                row_high[x] = std::max({left, row[x], right});
            }
        }
        std::vector<std::uint8_t> flat(pixel_count());
        for (int y = 0; y < height_; ++y) {
            const std::size_t above = at(0, std::max(0, y - 1));
            const std::size_t here = at(0, y);
            const std::size_t below = at(0, std::min(height_ - 1, y + 1));
            for (int x = 0; x < width_; ++x) {
                const int least = std::min({low[above + x], low[here + x], low[below + x]});
                const int most = std::max({high[above + x], high[here + x], high[below + x]});
                flat[here + x] = most - least <= kFlatSpread ? 1 : 0;
            }
        }
        return flat;
    }

    // The flat pixels joined, row by row, with their flat neighbours to the left and above whose
    // shades differ by at most kStep; each set of joined pixels is a stretch.
    void find_stretches() {
        const std::vector<std::uint8_t> flat = flat_pixels();
        std::vector<int> parent(pixel_count(), kNone);
        const auto root = [&parent](int pixel) {
            while (parent[static_cast<std::size_t>(pixel)] != pixel) {
                const int up = parent[static_cast<std::size_t>(pixel)];
                parent[static_cast<std::size_t>(pixel)] = parent[static_cast<std::size_t>(up)];
                pixel = up;
            }
            return pixel;
        };
        const auto join = [&](int one, int other) {
            const int a = root(one);
            const int b = root(other);
            if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        };
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t pixel = at(x, y);
                if (flat[pixel] == 0) continue;
                const int id = static_cast<int>(pixel);
                parent[pixel] = id;
                const int shade = shades_[pixel];
                if (x > 0 && flat[pixel - 1] != 0 && std::abs(shades_[pixel - 1] - shade) <= kStep) join(id, id - 1);
                if (y > 0) {
                    const std::size_t above = pixel - static_cast<std::size_t>(width_);
                    if (flat[above] != 0 && std::abs(shades_[above] - shade) <= kStep)
                        join(id, static_cast<int>(above));
                }
            }
        }
        // Roots are the first pixel of their stretch, so each stretch is numbered as its first
        // pixel is met.
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t pixel = at(x, y);
                if (flat[pixel] == 0) continue;
                const auto top = static_cast<std::size_t>(root(static_cast<int>(pixel)));
                if (top == pixel) {
                    stretch_of_[pixel] = static_cast<int>(stretches_.size());
                    stretches_.emplace_back();
                } else {
                    stretch_of_[pixel] = stretch_of_[top];
                }
                Stretch& stretch = stretches_[static_cast<std::size_t>(stretch_of_[pixel])];
                stretch.extent.add(x, y);
                ++stretch.pixels;
                stretch.shade_sum += shades_[pixel];
            }
        }
        for (Stretch& stretch : stretches_) {
            const Extent& extent = stretch.extent;
            stretch.large = stretch.pixels >= kMinGroundPixels && extent.right - extent.left + 1 >= kMinGroundSide &&
                            extent.bottom - extent.top + 1 >= kMinGroundSide;
        }
    }

    [[nodiscard]] int large_stretch_at(std::size_t pixel) const { return large_of_[pixel]; }

    // Per pixel, the one large stretch within kMarkReach of it: kNone for none, kMany for more
    // than one. Taken across each row, then down each column of those.
    [[nodiscard]] std::vector<int> only_stretch_near() const {
        constexpr int half = kMarkReach;
        const auto joined = [](int one, int other) {
            if (one == kNone || one == other) return other;
            return other == kNone ? one : kMany;
        };
        std::vector<int> across(pixel_count(), kNone);
        for (int y = 0; y < height_; ++y) {
            const int* row = large_of_.data() + at(0, y);
            int* out = across.data() + at(0, y);
            for (int x = 0; x < width_; ++x) {
                int only = kNone;
                for (int nx = std::max(0, x - half); nx <= std::min(width_ - 1, x + half); ++nx)
                    only = joined(only, row[nx]);
                out[x] = only;
            }
        }
        std::vector<int> near(pixel_count(), kNone);
        for (int y = 0; y < height_; ++y) {
            int* out = near.data() + at(0, y);
            const int* own = large_of_.data() + at(0, y);
            for (int x = 0; x < width_; ++x) {
                if (own[x] != kNone) continue;  // on a large stretch: no mark
                for (int ny = std::max(0, y - half); ny <= std::min(height_ - 1, y + half); ++ny) {
                    out[x] = joined(out[x], across[at(x, ny)]);
                }
            }
        }
        return near;
    }

    void find_marks() {
        large_of_.resize(pixel_count());
        for (std::size_t pixel = 0; pixel < pixel_count(); ++pixel) {
            const int id = stretch_of_[pixel];
            large_of_[pixel] = id != kNone && stretches_[static_cast<std::size_t>(id)].large ? id : kNone;
        }
        const std::vector<int> near = only_stretch_near();
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t pixel = at(x, y);
                if (large_stretch_at(pixel) != kNone) continue;
                const int stretch_id = near[pixel];
                if (stretch_id == kNone || stretch_id == kMany) continue;
                Stretch& stretch = stretches_[static_cast<std::size_t>(stretch_id)];
                const int shade = shades_[pixel];
                ++stretch.mark_pixels;
                const Extent& extent = stretch.extent;
                if (x >= extent.left + kInnerMargin && x <= extent.right - kInnerMargin &&
                    y >= extent.top + kInnerMargin && y <= extent.bottom - kInnerMargin) {
                    ++stretch.inner_mark_pixels;
                }
                stretch.mark_shade_sum += shade;
                stretch.farthest_mark = std::max(stretch.farthest_mark, std::abs(shade - stretch.shade()));
            }
        }
    }

    // The smallest ground whose extent holds `extent`, kNone for none.
    [[nodiscard]] int ground_around(const Extent& extent, const std::vector<int>& grounds_by_area) const {
        for (const int id : grounds_by_area) {
            const Stretch& stretch = stretches_[static_cast<std::size_t>(id)];
            if (stretch.extent.contains(extent)) return stretch.ground;
        }
        return kNone;
    }

    // Pieces of one ground that its marks' ringing in a JPEG cut apart (a selected row split at
    // the blocks under a glyph) lie level side by side or one above the other, at most kPieceGap
    // apart, at one shade and drawn one way round: they are joined, each ground's index then the
    // whole's.
    void join_pieces() {
        piece_of_.resize(grounds_.size());
        for (std::size_t i = 0; i < grounds_.size(); ++i) piece_of_[i] = static_cast<int>(i);
        const auto whole = [this](int id) {
            while (piece_of_[static_cast<std::size_t>(id)] != id) id = piece_of_[static_cast<std::size_t>(id)];
            return id;
        };
        const auto meet = [](const Ground& one, const Ground& other) {
            const auto level = [](int a, int b) { return std::abs(a - b) <= 2 * kMarkReach; };
            const int gap_across = std::max(one.left, other.left) - std::min(one.right, other.right);
            const int gap_down = std::max(one.top, other.top) - std::min(one.bottom, other.bottom);
            const bool side_by_side =
                level(one.top, other.top) && level(one.bottom, other.bottom) && gap_across <= kPieceGap;
            const bool one_above =
                level(one.left, other.left) && level(one.right, other.right) && gap_down <= kPieceGap;
            return (side_by_side || one_above) && one.polarity == other.polarity &&
                   std::abs(one.shade - other.shade) <= kStep;
        };
        for (std::size_t i = 0; i < grounds_.size(); ++i) {
            for (std::size_t j = i + 1; j < grounds_.size(); ++j) {
                if (meet(grounds_[i], grounds_[j]))
                    piece_of_[static_cast<std::size_t>(whole(static_cast<int>(j)))] = whole(static_cast<int>(i));
            }
        }
        std::vector<Ground> joined;
        std::vector<int> index(grounds_.size(), kNone);
        for (std::size_t i = 0; i < grounds_.size(); ++i) {
            const auto root = static_cast<std::size_t>(whole(static_cast<int>(i)));
            if (index[root] == kNone) {
                index[root] = static_cast<int>(joined.size());
                joined.push_back(grounds_[root]);
            }
            Ground& ground = joined[static_cast<std::size_t>(index[root])];
            ground.left = std::min(ground.left, grounds_[i].left);
            ground.top = std::min(ground.top, grounds_[i].top);
            ground.right = std::max(ground.right, grounds_[i].right);
            ground.bottom = std::max(ground.bottom, grounds_[i].bottom);
        }
        for (std::size_t i = 0; i < grounds_.size(); ++i) {
            piece_of_[i] = index[static_cast<std::size_t>(whole(static_cast<int>(i)))];
        }
        grounds_ = std::move(joined);
    }

    void decide_grounds() {
        std::vector<int> grounds_by_area;
        for (std::size_t id = 0; id < stretches_.size(); ++id) {
            Stretch& stretch = stretches_[id];
            if (!stretch.large || stretch.mark_pixels < kMinMarkPixels || stretch.farthest_mark < kMarkContrast ||
                2 * stretch.inner_mark_pixels < stretch.mark_pixels) {
                continue;
            }
            const long mark_shade = stretch.mark_shade_sum / stretch.mark_pixels;
            stretch.ground = static_cast<int>(grounds_.size());
            grounds_.push_back(
                {stretch.extent.left, stretch.extent.top, stretch.extent.right + 1, stretch.extent.bottom + 1,
                 stretch.shade(),
                 mark_shade > stretch.shade() ? GroundPolarity::LightOnDark : GroundPolarity::DarkOnLight});
            grounds_by_area.push_back(static_cast<int>(id));
        }
        join_pieces();
        for (const int id : grounds_by_area) {
            Stretch& stretch = stretches_[static_cast<std::size_t>(id)];
            stretch.ground = piece_of_[static_cast<std::size_t>(stretch.ground)];
        }
        std::ranges::sort(grounds_by_area, {},
                          [this](int id) { return stretches_[static_cast<std::size_t>(id)].extent.area(); });
        // A large stretch without marks of its own (a glyph's stroke, an empty panel) belongs to the
        // smallest ground around it.
        ground_of_stretch_.assign(stretches_.size(), kNone);
        for (std::size_t id = 0; id < stretches_.size(); ++id) {
            const Stretch& stretch = stretches_[id];
            if (stretch.ground != kNone) {
                ground_of_stretch_[id] = stretch.ground;
            } else if (stretch.large) {
                ground_of_stretch_[id] = ground_around(stretch.extent, grounds_by_area);
            }
        }
    }

    // A pixel off every large stretch (a glyph with the ground close around it, an edge) belongs
    // to the smallest ground whose extent holds it: by distance alone, the ground of a bar saved as
    // JPEG would lose the ringing along its glyphs to the ground beyond its edge.
    [[nodiscard]] Grounds grounds() {
        Grounds grounds{width_, height_, std::move(grounds_), std::vector<int>(pixel_count(), kNone)};
        std::vector<int> largest_first(grounds.grounds.size());
        for (std::size_t i = 0; i < largest_first.size(); ++i) largest_first[i] = static_cast<int>(i);
        const auto area = [&grounds](int id) {
            const Ground& ground = grounds.grounds[static_cast<std::size_t>(id)];
            return static_cast<long>(ground.right - ground.left) * (ground.bottom - ground.top);
        };
        std::ranges::sort(largest_first, std::ranges::greater{}, area);
        for (const int id : largest_first) {
            const Ground& ground = grounds.grounds[static_cast<std::size_t>(id)];
            for (int y = ground.top; y < ground.bottom; ++y) {
                std::fill_n(grounds.ground_of.begin() + static_cast<std::ptrdiff_t>(at(ground.left, y)),
                            ground.right - ground.left, id);
            }
        }
        for (std::size_t pixel = 0; pixel < pixel_count(); ++pixel) {
            const int stretch = large_stretch_at(pixel);
            if (stretch != kNone) grounds.ground_of[pixel] = ground_of_stretch_[static_cast<std::size_t>(stretch)];
        }
        return grounds;
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> shades_;
    std::vector<int> stretch_of_;
    std::vector<int> large_of_;  // per pixel: its stretch when that is large, else kNone
    std::vector<Stretch> stretches_;
    std::vector<Ground> grounds_;
    std::vector<int> piece_of_;           // per ground as first found: the joined ground it is a piece of
    std::vector<int> ground_of_stretch_;  // per stretch: the ground it is or belongs to
};

}  // namespace

Grounds find_grounds(Pix* grey) {
    const PixPtr half(pixScaleAreaMap2(grey));
    if (half == nullptr) return {};
    Grounds grounds = GroundFinder(half.get()).find();
    for (Ground& ground : grounds.grounds) {
        ground.left *= kGroundScale;
        ground.top *= kGroundScale;
        ground.right *= kGroundScale;
        ground.bottom *= kGroundScale;
    }
    return grounds;
}

}  // namespace vantorel::ocr
