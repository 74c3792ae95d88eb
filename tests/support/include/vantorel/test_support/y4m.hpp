// Reading what the dav1d program decodes: a 4:2:0 Y4M stream's size and each frame's Y plane,
// and the luma PSNR of two planes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantorel::test_support {

struct Y4m {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint8_t>> luma;
};

inline Y4m parse_y4m(const std::vector<std::uint8_t>& bytes) {
    Y4m out;
    std::size_t end = std::find(bytes.begin(), bytes.end(), '\n') - bytes.begin();
    const std::string header(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
    EXPECT_TRUE(header.starts_with("YUV4MPEG2 ")) << header;
    EXPECT_NE(header.find(" C420"), std::string::npos) << header;
    for (std::size_t at = header.find(' '); at != std::string::npos; at = header.find(' ', at + 1)) {
        if (header[at + 1] == 'W') out.width = std::uint32_t(std::stoul(header.substr(at + 2)));
        if (header[at + 1] == 'H') out.height = std::uint32_t(std::stoul(header.substr(at + 2)));
    }
    const std::size_t luma = std::size_t(out.width) * out.height;
    std::size_t position = end + 1;
    while (position < bytes.size()) {
        const std::size_t line_end =
            std::find(bytes.begin() + std::ptrdiff_t(position), bytes.end(), '\n') - bytes.begin();
        EXPECT_EQ(std::string(bytes.begin() + std::ptrdiff_t(position), bytes.begin() + std::ptrdiff_t(position) + 5),
                  "FRAME");
        position = line_end + 1;
        if (position + luma * 3 / 2 > bytes.size()) {
            ADD_FAILURE() << "short frame";
            break;
        }
        out.luma.emplace_back(bytes.begin() + std::ptrdiff_t(position),
                              bytes.begin() + std::ptrdiff_t(position + luma));
        position += luma * 3 / 2;
    }
    return out;
}

inline double luma_psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    const double mse = squared / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vantorel::test_support
