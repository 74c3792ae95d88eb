// A still the helper wrote, decoded for the tests that look at its pixels.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantorel::shim::testing {

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

inline DecodedJpeg decode(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DecodedJpeg image;
    tjhandle decoder = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &image.width, &image.height, &subsampling,
                            &colourspace) == 0) {
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        tjDecompress2(decoder, bytes.data(), bytes.size(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB, 0);
    }
    tjDestroy(decoder);
    return image;
}

inline bool near(const std::uint8_t* rgb, int r, int g, int b) {
    return std::abs(rgb[0] - r) < 40 && std::abs(rgb[1] - g) < 40 && std::abs(rgb[2] - b) < 40;
}

}  // namespace vantorel::shim::testing
