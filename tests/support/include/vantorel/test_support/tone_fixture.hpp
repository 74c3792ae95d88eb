// A recorded-audio fixture: an AAC segment in an MP4 container (the form the daemon stores) of a
// 440 Hz tone, made with ffmpeg at test time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::test_support {

inline std::vector<std::uint8_t> tone_segment(const std::filesystem::path& folder, int seconds) {
    const auto file = folder / ("tone" + std::to_string(seconds) + ".m4a");
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " -c:a aac '" +
        file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the audio segment");
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vantorel::test_support
