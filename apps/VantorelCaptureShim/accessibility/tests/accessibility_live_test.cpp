// The accessibility step against a real Qt window: X11 (EWMH) for the front application and
// window, AT-SPI2 for the tree, in the test session with openbox and the accessibility bus.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "vantorel/common/locations.hpp"

#include "vantorel/test_support/accessibility_test_window.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/shim_accessibility/accessibility_capture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::shim_accessibility {
namespace {

constexpr const char* window_title = "Launch plan - Fixture";
constexpr const char* field_text = "Orion launch checklist";
constexpr const char* password_text = "correct-horse-battery-staple";

using TestWindow = test_support::AccessibilityTestWindow;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

const nlohmann::json* find_node(const nlohmann::json& root, const std::string& title) {
    std::vector<const nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        const nlohmann::json* node = pending.back();
        pending.pop_back();
        if (node->value("title", "") == title) return node;
        for (const auto& child : (*node)["children"]) pending.push_back(&child);
    }
    return nullptr;
}

TEST(AccessibilityStepLive, SnapshotOfAQtWindowNeverHoldsItsPassword) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test session";
    auto display = screen::DisplayConnection::open(test_support::session_display());
    ASSERT_TRUE(display) << display.error().message;
    auto windows = screen::make_x11_front_window_source(
        *display, screen::DesktopEntryIndex::load(
                      common::Locations::of(common::Environment::of_this_process()).data_search_folders()));
    auto trees = accessibility::make_atspi_tree_provider();
    const browser_privacy::LinuxAutomationHost host;
    const browser_privacy::BrowserAutomationProbe probe(host, common::Environment::of_this_process());
    shim::EventWriter events(STDERR_FILENO);

    TestWindow window(window_title, field_text, password_text);
    ASSERT_TRUE(window.ready());
    const test_support::TempDir temp;
    const std::filesystem::path output = temp.path();

    // The window takes the focus once the window manager has mapped it, and its tree appears
    // on the accessibility bus shortly after. A capture that fails ends the wait with its error.
    std::optional<nlohmann::json> snapshot;
    std::filesystem::path file;
    std::string failure;
    const auto focusedFieldCaptured = [&] {
        auto front = screen::captured_foreground_application(*windows);
        if (!front || front->process_id != window.pid()) return false;
        const AccessibilityCaptureServices services{*windows, *trees, probe, events};
        auto result = capture_accessibility_tree(1700000000000, output, services);
        if (!result) failure = result.error().description();
        const auto* artifact = result && *result ? std::get_if<capture::Artifact>(&**result) : nullptr;
        if (artifact == nullptr) {
            if (failure.empty()) failure = "the capture wrote no snapshot";
            return true;
        }
        auto json = nlohmann::json::parse(read_file(artifact->file));
        if (!json["digest"].contains("focused_role")) {
            std::filesystem::remove(artifact->file);
            return false;
        }
        snapshot = std::move(json);
        file = artifact->file;
        return true;
    };
    ASSERT_TRUE(test_support::eventually(focusedFieldCaptured, std::chrono::seconds(10)))
        << "the window's tree never showed its focused field";
    ASSERT_TRUE(snapshot) << failure;
    const nlohmann::json& json = *snapshot;

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600);
    EXPECT_EQ(read_file(file).find(password_text), std::string::npos);

    EXPECT_EQ(json["process_id"], window.pid());
    EXPECT_TRUE(json.contains("bundle_identifier"));
    EXPECT_EQ(json["window_title"], window_title);
    EXPECT_EQ(json["truncated"], false);
    EXPECT_EQ(json["private_browsing"], false);
    EXPECT_EQ(json["root"]["role"], "AXApplication");
    EXPECT_EQ(json["digest"]["focused_role"], "AXTextField");
    EXPECT_EQ(json["digest"]["focused_title"], "Password");
    EXPECT_FALSE(json["digest"].contains("focused_value"));
    EXPECT_FALSE(json["digest"].contains("selected_text"));
    const auto& visible = json["digest"]["visible_text"];
    EXPECT_NE(std::find(visible.begin(), visible.end(), "Quarterly planning notes"), visible.end());
    EXPECT_NE(std::find(visible.begin(), visible.end(), "Project name"), visible.end());

    const nlohmann::json* password = find_node(json["root"], "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ((*password)["subrole"], "AXSecureTextField");
    EXPECT_EQ((*password)["value_redacted"], true);
    EXPECT_FALSE(password->contains("value"));
    const nlohmann::json* field = find_node(json["root"], "Project name");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ((*field)["value"], field_text);
    ASSERT_TRUE(field->contains("frame"));
    EXPECT_GT((*field)["frame"]["width"].get<double>(), 0);
}

}  // namespace
}  // namespace vantorel::shim_accessibility
