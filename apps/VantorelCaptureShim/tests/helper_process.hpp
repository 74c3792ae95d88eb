// Runs of the real helper for the program tests: the helper with pipes on its three standard
// streams, its event lines read as JSON.
#pragma once

#include "vantorel/test_support/build_paths.hpp"
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::shim::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ProcessIdHint;
using test_support::WindowProcess;

inline const fs::path helper_path = vantorel::test_support::binary_dir() / "bin" / "VantorelCaptureShim";

class Helper : public test_support::ChildProcess {
public:
    explicit Helper(const std::vector<std::string>& arguments) : ChildProcess(helper_path, arguments) {}

    void send(std::string_view text) { ASSERT_TRUE(write(text)) << "could not write to the helper's standard input"; }

    json next_event() {
        const auto line = read_line(std::chrono::seconds(20));
        EXPECT_TRUE(line.has_value()) << "no event line; the helper's threads then:\n"
                                      << test_support::thread_stacks(pid());
        return line ? json::parse(*line) : json();
    }

    // Sends one capture and then a line the helper answers with a known warning, and returns the
    // events in between; none when the helper did not answer in time.
    std::optional<std::vector<json>> capture_once(const std::string& request_id) {
        send("{\"command\":\"capture_screen\",\"request_id\":\"" + request_id + "\"}\n{\"command\":\"Stop\"}\n");
        std::vector<json> events;
        while (true) {
            const auto line = read_line(std::chrono::seconds(20));
            if (!line) return std::nullopt;
            json event = json::parse(*line);
            if (event.value("message", "") == "unknown command Stop") return events;
            events.push_back(std::move(event));
        }
    }
};

}  // namespace vantorel::shim::testing
