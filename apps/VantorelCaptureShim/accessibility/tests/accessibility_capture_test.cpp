// The accessibility step over fixture trees and a scripted window system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "vantorel/accessibility/fixture_tree.hpp"
#include "vantorel/shim_accessibility/accessibility_capture.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::shim_accessibility {
namespace {

namespace ax = accessibility;
namespace bp = browser_privacy;
using screen::ActivationPolicy;
using screen::RunningApplication;
using screen::WindowServerEntry;

constexpr std::int32_t editor_pid = 100;
constexpr std::int32_t browser_pid = 200;
constexpr std::int32_t overlay_pid = 300;

RunningApplication application(std::int32_t pid, std::optional<std::string> id, std::string name) {
    return RunningApplication{pid, std::move(id), std::move(name), ActivationPolicy::Regular};
}

// The window system as a test sets it up. After `switch_after` front-application queries the
// front application becomes `switched_to`.
class ScriptedWindows final : public screen::FrontWindowSource {
public:
    std::optional<RunningApplication> front;
    std::vector<WindowServerEntry> windows;
    std::vector<RunningApplication> applications;
    int switch_after = -1;
    std::optional<RunningApplication> switched_to;

    std::optional<RunningApplication> frontmost_application() override {
        if (front_queries_++ == switch_after) front = switched_to;
        return front;
    }
    std::optional<std::vector<WindowServerEntry>> window_list() override { return windows; }
    std::optional<RunningApplication> running_application(std::int32_t pid) override {
        for (const auto& app : applications) {
            if (app.process_id == pid) return app;
        }
        return std::nullopt;
    }

private:
    int front_queries_ = 0;
};

class GrantingHost final : public bp::AutomationHost {
public:
    explicit GrantingHost(std::filesystem::path runner) : runner_(std::move(runner)) {}
    bp::AutomationPermission permission_to_automate(std::string_view) const override {
        return bp::AutomationPermission::Granted;
    }
    std::optional<std::filesystem::path> script_runner() const override { return runner_; }

private:
    std::filesystem::path runner_;
};

class AccessibilityCaptureTest : public ::testing::Test {
protected:
    test_support::TempDir temp_;
    void SetUp() override {
        output_ = temp_.path();
        events_file_ = std::tmpfile();
        events_ = std::make_unique<shim::EventWriter>(fileno(events_file_));
    }
    void TearDown() override { std::fclose(events_file_); }

    std::expected<std::optional<AccessibilityCapture>, shim::ShimError> capture() {
        const AccessibilityCaptureServices services{windows_, trees_, probe_, *events_};
        return capture_accessibility_tree(1700000000000, output_, services);
    }

    std::string event_lines() {
        std::fflush(events_file_);
        std::rewind(events_file_);
        std::string text;
        for (int c; (c = std::fgetc(events_file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    std::size_t files_in_output() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(output_), {}));
    }

    static nlohmann::json read_json(const std::filesystem::path& path) {
        std::ifstream file(path);
        return nlohmann::json::parse(file);
    }

    void put_editor_in_front(std::optional<std::string> id = "org.example.Editor") {
        windows_.front = application(editor_pid, id, "Editor");
        windows_.applications.push_back(*windows_.front);
        windows_.windows.push_back(WindowServerEntry{11, 0, editor_pid, "Editor window name"});
    }

    std::shared_ptr<ax::FixtureElement> editor_tree() {
        auto app = ax::fixture_element("AXApplication", "Editor");
        auto window = ax::fixture_element("AXWindow", "notes.txt");
        window->add_child(ax::fixture_element("AXHeading", "Agenda"));
        app->add_child(window);
        app->set("AXFocusedWindow", ax::ElementRef(window));
        trees_.set_application(editor_pid, app);
        return app;
    }

    std::shared_ptr<ax::FixtureElement> browser_tree(std::string title) {
        auto app = ax::fixture_element("AXApplication", "Browser");
        auto window = ax::fixture_element("AXWindow", title);
        auto page = ax::fixture_element("AXWebArea", "page");
        page->set("AXURL", ax::Url{"https://news.example/today"});
        window->add_child(page);
        app->add_child(window);
        app->set("AXMainWindow", ax::ElementRef(window));
        trees_.set_application(browser_pid, app);
        return window;
    }

    void put_browser_in_front(std::string id) {
        windows_.front = application(browser_pid, std::move(id), "Browser");
        windows_.applications.push_back(*windows_.front);
        windows_.windows.push_back(WindowServerEntry{22, 0, browser_pid, "Browser window"});
    }

    std::filesystem::path output_;
    std::FILE* events_file_ = nullptr;
    std::unique_ptr<shim::EventWriter> events_;
    ScriptedWindows windows_;
    ax::FixtureTreeProvider trees_;
    bp::LinuxAutomationHost linux_host_;
    bp::BrowserAutomationProbe probe_{linux_host_, common::Environment::of_this_process()};
};

TEST_F(AccessibilityCaptureTest, NoFrontApplicationSendsOneWarningAndWritesNothing) {
    auto result = capture();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(event_lines(),
              "{\"event\":\"warning\",\"code\":\"ax_no_frontmost_app\",\"message\":\"No foreground application was "
              "available\"}\n");
    EXPECT_EQ(files_in_output(), 0u);
}

TEST_F(AccessibilityCaptureTest, WritesAPrivateSnapshotOfTheFrontApplication) {
    put_editor_in_front();
    editor_tree();
    auto result = capture();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    const auto* artifact = std::get_if<capture::Artifact>(&**result);
    ASSERT_NE(artifact, nullptr);
    EXPECT_EQ(artifact->context, (ForegroundCaptureContext{editor_pid, std::nullopt}));
    EXPECT_EQ(trees_.last_front_window_title(), "Editor window name");
    EXPECT_EQ(artifact->file.parent_path(), output_);
    const std::string name = artifact->file.filename().string();
    EXPECT_TRUE(name.starts_with("accessibility-") && name.ends_with(".json") && name.size() == 14 + 36 + 5) << name;

    struct stat info {};
    ASSERT_EQ(stat(artifact->file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600);
    EXPECT_EQ(files_in_output(), 1u);
    EXPECT_EQ(event_lines(), "");  // the still capture reports the file

    const auto json = read_json(artifact->file);
    EXPECT_EQ(json["captured_at_ms"], 1700000000000);
    EXPECT_EQ(json["process_id"], editor_pid);
    EXPECT_EQ(json["bundle_identifier"], "org.example.Editor");
    EXPECT_EQ(json["application_name"], "Editor");
    EXPECT_EQ(json["window_title"], "notes.txt");
    EXPECT_EQ(json["private_browsing"], false);
    EXPECT_EQ(json["truncated"], false);
    for (auto key : {"bundle_identifier", "application_name", "window_title"})
        EXPECT_EQ(json["digest"][key], json[key]);
    EXPECT_EQ(json["digest"]["headings"], nlohmann::json({"Agenda"}));
    EXPECT_EQ(json["root"]["role"], "AXApplication");
    EXPECT_EQ(json["root"]["children"][0]["title"], "notes.txt");
}

TEST_F(AccessibilityCaptureTest, UnreachableApplicationStillGetsASnapshotWithAnEmptyRoot) {
    put_editor_in_front(std::nullopt);
    auto result = capture();
    ASSERT_TRUE(result && *result);
    const auto json = read_json(std::get<capture::Artifact>(**result).file);
    EXPECT_EQ(json["root"], nlohmann::json::parse(R"({"value_redacted":false,"children":[]})"));
    EXPECT_EQ(json["window_title"], "Editor window name");  // from the window list
    EXPECT_FALSE(json.contains("bundle_identifier"));
    EXPECT_FALSE(json["digest"].contains("bundle_identifier"));
    EXPECT_EQ(json["digest"]["headings"], nlohmann::json::array());
    EXPECT_EQ(json["digest"]["visible_text"], nlohmann::json::array());
    EXPECT_EQ(json["truncated"], false);
}

TEST_F(AccessibilityCaptureTest, WindowTitleFallsBackToTheFirstWindowInTheTree) {
    put_editor_in_front();
    windows_.windows.back().name = "";
    auto app = ax::fixture_element("AXApplication", "Editor");
    app->add_child(ax::fixture_element("AXMenuBar", "Menu"));
    app->add_child(ax::fixture_element("AXWindow", "From the tree"));
    trees_.set_application(editor_pid, app);  // no focused or main window
    auto result = capture();
    ASSERT_TRUE(result && *result);
    const auto json = read_json(std::get<capture::Artifact>(**result).file);
    EXPECT_EQ(json["window_title"], "From the tree");
    EXPECT_EQ(json["digest"]["window_title"], "From the tree");
}

TEST_F(AccessibilityCaptureTest, MenuBarApplicationInFrontCapturesTheApplicationBehindIt) {
    put_editor_in_front();
    editor_tree();
    windows_.front = application(overlay_pid, "dev.vantorel.app", "Vantorel");
    windows_.applications.push_back(*windows_.front);
    windows_.windows.insert(windows_.windows.begin(), WindowServerEntry{5, 0, overlay_pid, "Vantorel"});
    auto result = capture();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(std::get<capture::Artifact>(**result).context.process_id, editor_pid);
}

TEST_F(AccessibilityCaptureTest, PrivateBrowserWindowsAreRefusedWithoutAFile) {
    struct Case {
        std::string name;
        std::string bundle_id;
        std::string title;
        std::optional<std::string> chrome_identifier;
        bp::BrowserPrivacyEvidence evidence;
    };
    const std::vector<Case> cases{
        {"firefox title", "org.mozilla.firefox", "Start Page \u2014 Mozilla Firefox Private Browsing", std::nullopt,
         bp::BrowserPrivacyEvidence::FirefoxWindowTitle},
        {"chrome chrome", "com.google.Chrome", "New Tab", "incognito-badge",
         bp::BrowserPrivacyEvidence::AccessibilityIdentifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows_ = ScriptedWindows{};
        put_browser_in_front(c.bundle_id);
        auto window = browser_tree(c.title);
        if (c.chrome_identifier) {
            auto badge = ax::fixture_element("AXImage");
            badge->set("AXIdentifier", *c.chrome_identifier);
            window->add_child(badge);
        }
        std::FILE* log = std::tmpfile();
        const int saved_stderr = dup(STDERR_FILENO);
        dup2(fileno(log), STDERR_FILENO);
        auto result = capture();
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);
        ASSERT_TRUE(result && *result);
        const auto* refused = std::get_if<capture::PrivateBrowsing>(&**result);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->evidence, c.evidence);
        EXPECT_EQ(files_in_output(), 0u);
        std::rewind(log);
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
        EXPECT_EQ(std::string(line), "capture-shim: skipping private browser capture evidence=" +
                                         std::string(bp::raw_value(c.evidence)) + "\n");
        std::fclose(log);
    }
}

TEST_F(AccessibilityCaptureTest, BrowserWindowIsTheRootAndItsWindowNumberThePartOfTheContext) {
    put_browser_in_front("com.google.Chrome");
    browser_tree("News - Google Chrome");
    auto result = capture();
    ASSERT_TRUE(result && *result);
    const auto& artifact = std::get<capture::Artifact>(**result);
    EXPECT_EQ(artifact.context, (ForegroundCaptureContext{browser_pid, 22u}));
    const auto json = read_json(artifact.file);
    EXPECT_EQ(json["root"]["role"], "AXWindow");
    EXPECT_EQ(json["url"], "https://news.example/today");
    EXPECT_EQ(json["digest"]["url"], "https://news.example/today");
}

// With accessibility off a browser publishes no window; it is recorded like any other
// application, its window named by the window list and its private state by the title rule.
TEST_F(AccessibilityCaptureTest, BrowserWithoutAnAccessibilityWindowIsRecordedByItsTitle) {
    put_browser_in_front("chromium");
    trees_.set_application(browser_pid, ax::fixture_element("AXApplication", "Browser"));
    auto result = capture();
    ASSERT_TRUE(result && *result);
    const auto* artifact = std::get_if<capture::Artifact>(&**result);
    ASSERT_NE(artifact, nullptr);
    EXPECT_EQ(artifact->context, (ForegroundCaptureContext{browser_pid, 22u}));
    EXPECT_EQ(read_json(artifact->file)["window_title"], "Browser window");
    std::filesystem::remove(artifact->file);

    windows_ = ScriptedWindows{};
    put_browser_in_front("firefox-esr");
    windows_.windows.back().name = "Mozilla Firefox Private Browsing";
    result = capture();
    ASSERT_TRUE(result && *result);
    const auto* refused = std::get_if<capture::PrivateBrowsing>(&**result);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->evidence, bp::BrowserPrivacyEvidence::FirefoxWindowTitle);

    windows_.windows.clear();  // e.g. every window minimised
    result = capture();
    ASSERT_TRUE(result && *result);
    EXPECT_TRUE(std::holds_alternative<capture::ForegroundChanged>(**result));
    EXPECT_EQ(files_in_output(), 0u);
}

TEST_F(AccessibilityCaptureTest, SwitchingApplicationsDuringTheStepLeavesNoFile) {
    for (int switch_after : {1, 2}) {  // during the probe, during the walk
        SCOPED_TRACE(switch_after);
        windows_ = ScriptedWindows{};
        put_editor_in_front();
        editor_tree();
        windows_.switch_after = switch_after;
        windows_.switched_to = application(overlay_pid + 1, "org.example.Other", "Other");
        auto result = capture();
        ASSERT_TRUE(result && *result);
        EXPECT_TRUE(std::holds_alternative<capture::ForegroundChanged>(**result));
        EXPECT_EQ(files_in_output(), 0u);
    }
}

TEST_F(AccessibilityCaptureTest, ScriptedPrivateAnswerRefusesTheWindow) {
    const auto runner = output_ / "runner";
    {
        std::ofstream script(runner);
        script << "#!/bin/sh\necho vantorel:private\n";
    }
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    const auto runner_dir = output_ / "runner-dir";
    std::filesystem::create_directory(runner_dir);
    std::filesystem::rename(runner, runner_dir / "runner");
    GrantingHost host(runner_dir / "runner");
    const bp::BrowserAutomationProbe probe(host, common::Environment::of_this_process());

    put_browser_in_front("com.google.Chrome");
    browser_tree("New Tab");
    const AccessibilityCaptureServices services{windows_, trees_, probe, *events_};
    auto result = capture_accessibility_tree(1, output_, services);
    ASSERT_TRUE(result && *result);
    const auto* refused = std::get_if<capture::PrivateBrowsing>(&**result);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->evidence, bp::BrowserPrivacyEvidence::BrowserAutomation);
}

TEST_F(AccessibilityCaptureTest, WriteFailureIsReturned) {
    put_editor_in_front();
    editor_tree();
    const AccessibilityCaptureServices services{windows_, trees_, probe_, *events_};
    auto result = capture_accessibility_tree(1, output_ / "missing", services);
    EXPECT_FALSE(result);
}

// The front browser window's verdict is handed on, so that the window is known once it goes behind.
TEST_F(AccessibilityCaptureTest, TheFrontBrowserWindowsVerdictIsHandedOn) {
    struct Case {
        const char* what;
        std::string bundle_id;
        std::optional<std::string> window_title;  // none: the browser publishes no window
        std::optional<BrowserWindowVerdict> expected;
    };
    const std::vector<Case> cases{
        {"regular", "chromium", "News - Chromium", BrowserWindowVerdict::Regular},
        {"incognito", "chromium", "News - Chromium (Incognito)", BrowserWindowVerdict::PrivateWindow},
        {"without a tree", "chromium", std::nullopt, BrowserWindowVerdict::WithoutTree},
        {"no browser", "org.example.Editor", "notes.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows_ = ScriptedWindows{};
        put_browser_in_front(c.bundle_id);
        if (c.window_title) {
            browser_tree(*c.window_title);
        } else {
            trees_.set_application(browser_pid, ax::fixture_element("AXApplication", "Browser"));
        }
        std::vector<std::pair<BrowserWindow, BrowserWindowVerdict>> decided;
        AccessibilityCaptureServices services{windows_, trees_, probe_, *events_};
        services.browser_window_decided = [&](const BrowserWindow& window, BrowserWindowVerdict verdict) {
            decided.emplace_back(window, verdict);
        };
        ::testing::internal::CaptureStderr();
        auto result = capture_accessibility_tree(1, output_, services);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result && *result);
        if (const auto* artifact = std::get_if<capture::Artifact>(&**result)) std::filesystem::remove(artifact->file);
        if (!c.expected) {
            EXPECT_TRUE(decided.empty());
            continue;
        }
        ASSERT_EQ(decided.size(), 1u);
        EXPECT_EQ(decided[0].first.key, (BrowserWindowKey{22, browser_pid, "Browser window"}));
        EXPECT_EQ(decided[0].first.bundle_identifier, c.bundle_id);
        EXPECT_EQ(decided[0].second, *c.expected);
    }
}

TEST(ForegroundCaptureContextIsCurrent, ComparesApplicationAndBrowserWindow) {
    ScriptedWindows windows;
    windows.front = application(browser_pid, "com.google.Chrome", "Chrome");
    windows.windows = {WindowServerEntry{9, 3, browser_pid, "popup"}, WindowServerEntry{22, 0, browser_pid, "main"}};
    EXPECT_TRUE(foreground_capture_context_is_current({browser_pid, std::nullopt}, windows));
    EXPECT_TRUE(foreground_capture_context_is_current({browser_pid, 22u}, windows));
    EXPECT_FALSE(foreground_capture_context_is_current({browser_pid, 23u}, windows));
    EXPECT_FALSE(foreground_capture_context_is_current({editor_pid, std::nullopt}, windows));
    windows.front.reset();
    EXPECT_FALSE(foreground_capture_context_is_current({browser_pid, std::nullopt}, windows));
}

}  // namespace
}  // namespace vantorel::shim_accessibility
