// JPEG fixtures made at test time from a picture described by a colour function: with TurboJPEG
// (YCbCr, so saturated colours come back a level off), or with the cjpeg tool as an RGB-colour-space
// JPEG at quality 100, in which flat 8x8 blocks decode to exactly the colours they were given.
#pragma once

#include <turbojpeg.h>

#include <array>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::test_support {

using Rgb = std::array<std::uint8_t, 3>;

inline std::vector<std::uint8_t> render_rgb(int width, int height, const std::function<Rgb(int x, int y)>& colour) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            std::copy(c.begin(), c.end(), rgb.begin() + (std::ptrdiff_t(y) * width + x) * 3);
        }
    }
    return rgb;
}

inline std::vector<std::uint8_t> make_jpeg(int width, int height, const std::function<Rgb(int x, int y)>& colour,
                                           int quality = 100, int subsampling = TJSAMP_444) {
    const std::vector<std::uint8_t> rgb = render_rgb(width, height, colour);
    std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), &tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, subsampling, quality,
                    0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(encoder.get()));
    }
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

inline std::vector<std::uint8_t> exact_jpeg(int width, int height, const std::function<Rgb(int x, int y)>& colour) {
    const test_support::TempDir dir;
    const auto ppm = dir.path() / "still.ppm";
    const auto jpeg = dir.path() / "still.jpg";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        const std::vector<std::uint8_t> rgb = render_rgb(width, height, colour);
        out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
    const auto made =
        test_support::run_program({"cjpeg", "-rgb", "-quality", "100", "-outfile", jpeg.string(), ppm.string()});
    if (made.exit_code != 0) throw std::runtime_error("cjpeg failed");
    std::ifstream in(jpeg, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> solid_jpeg(int width, int height, Rgb colour) {
    return make_jpeg(width, height, [colour](int, int) { return colour; });
}

// A page of dark text lines on white, scrolled by `offset` rows, as a reader's stills look
// (quality 90 with 4:2:0 chroma, as screen stills are stored).
inline std::vector<std::uint8_t> text_page_jpeg(int width, int height, int offset) {
    return make_jpeg(
        width, height,
        [offset](int x, int y) {
            const int row = y + offset;
            const bool ink = row % 18 < 10 && (x / 7 + row / 18) % 9 != 0 && x % 7 < 5 && x > 16;
            const std::uint8_t level = ink ? 30 : 245;
            return Rgb{level, level, std::uint8_t(ink ? 60 : 250)};
        },
        90, TJSAMP_420);
}

}  // namespace vantorel::test_support
