// Runs of the real helper for the program tests: the helper with pipes on its three standard
// streams, its event lines read as JSON.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::shim::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ProcessIdHint;
using test_support::WindowProcess;

inline const fs::path helper_path = fs::path(VANTOREL_BINARY_DIR) / "bin" / "VantorelCaptureShim";

class Helper : public test_support::ChildProcess {
public:
    explicit Helper(const std::vector<std::string>& arguments) : ChildProcess(helper_path, arguments) {}

    void send(std::string_view text) { ASSERT_TRUE(write(text)) << "could not write to the helper's standard input"; }

    json next_event() {
        const auto line = read_line(std::chrono::seconds(20));
        EXPECT_TRUE(line.has_value()) << "no event line";
        return line ? json::parse(*line) : json();
    }
};

}  // namespace vantorel::shim::testing
