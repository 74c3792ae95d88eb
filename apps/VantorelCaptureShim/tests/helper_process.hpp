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
#include "vantorel/test_support/eventually.hpp"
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

    // Sends the captures and then a line the helper answers with a known warning, all in one
    // write, and returns the events in between; none when the helper did not answer in time.
    std::optional<std::vector<json>> capture_in_one_write(const std::vector<std::string>& request_ids) {
        std::string lines;
        for (const std::string& request_id : request_ids) {
            lines += "{\"command\":\"capture_screen\",\"request_id\":\"" + request_id + "\"}\n";
        }
        send(lines + "{\"command\":\"Stop\"}\n");
        std::vector<json> events;
        while (true) {
            const auto line = read_line(std::chrono::seconds(20));
            if (!line) return std::nullopt;
            json event = json::parse(*line);
            if (event.value("message", "") == "unknown command Stop") return events;
            events.push_back(std::move(event));
        }
    }

    std::optional<std::vector<json>> capture_once(const std::string& request_id) {
        return capture_in_one_write({request_id});
    }

    // Captures until a still comes with its snapshot, and removes the files those captures
    // wrote. The helper joins the accessibility bus as it starts; a bus slow to answer (a loaded
    // session) holds that up past the time a still waits for its snapshot, and the stills taken
    // meanwhile rightly go out without one. False when the helper stopped answering or no
    // snapshot came in time.
    bool await_snapshots() {
        int attempt = 0;
        bool answered = true;
        const bool snapshot_came = test_support::eventually(
            [&] {
                const auto events = capture_once("warm-up-" + std::to_string(attempt++));
                answered = events.has_value();
                if (!events) return true;
                for (const json& event : *events) {
                    if (event.contains("path")) fs::remove(event.at("path").get<std::string>());
                }
                return !events->empty() && events->back().value("kind", "") == "accessibility";
            },
            std::chrono::seconds(60));
        return answered && snapshot_came;
    }
};

}  // namespace vantorel::shim::testing
