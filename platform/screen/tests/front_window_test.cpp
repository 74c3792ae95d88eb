#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb_icccm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vantorel/screen/front_window.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::screen {
namespace {

RunningApplication application(std::int32_t pid, std::optional<std::string> id,
                               ActivationPolicy policy = ActivationPolicy::Regular) {
    return RunningApplication{pid, std::move(id), std::nullopt, policy};
}

class ListedWindows final : public FrontWindowSource {
public:
    std::optional<RunningApplication> front;
    std::optional<std::vector<WindowServerEntry>> windows;
    std::vector<RunningApplication> applications;

    std::optional<RunningApplication> frontmost_application() override { return front; }
    std::optional<std::vector<WindowServerEntry>> window_list() override { return windows; }
    std::optional<RunningApplication> running_application(std::int32_t pid) override {
        for (const auto& app : applications) {
            if (app.process_id == pid) return app;
        }
        return std::nullopt;
    }
};

TEST(CapturedForegroundApplication, SkipsTheMenuBarApplication) {
    ListedWindows source;
    source.applications = {application(1, "dev.vantorel.app"),
                           application(2, "org.example.Panel", ActivationPolicy::Accessory),
                           application(3, std::nullopt), application(4, "org.example.Editor")};
    source.windows = std::vector<WindowServerEntry>{{10, 0, 1, "overlay"},
                                                    {11, 3, 4, "floating palette"},
                                                    {12, 0, std::nullopt, "no pid"},
                                                    {13, 0, 99, "no application"},
                                                    {14, 0, 2, "panel"},
                                                    {15, 0, 3, "unnamed app"},
                                                    {16, 0, 4, "editor"}};

    source.front = application(4, "org.example.Editor");
    EXPECT_EQ(captured_foreground_application(source), source.front);
    source.front = application(3, std::nullopt);  // no bundle identifier: still captured
    EXPECT_EQ(captured_foreground_application(source), source.front);

    source.front = application(1, "dev.vantorel.app");
    EXPECT_EQ(captured_foreground_application(source)->process_id, 3);
    source.front.reset();
    EXPECT_EQ(captured_foreground_application(source)->process_id, 3);
    source.windows->erase(source.windows->begin() + 5);
    EXPECT_EQ(captured_foreground_application(source)->process_id, 4);
    source.windows.reset();
    EXPECT_EQ(captured_foreground_application(source), std::nullopt);
}

TEST(FrontWindowInfo, IsTheFrontmostOrdinaryWindowOfTheProcess) {
    ListedWindows source;
    source.windows =
        std::vector<WindowServerEntry>{{1, 3, 7, "menu"}, {2, 0, 8, "other"}, {3, 0, 7, "main"}, {4, 0, 7, "back"}};
    EXPECT_EQ(front_window_info(source, 7), (WindowServerEntry{3, 0, 7, "main"}));
    EXPECT_EQ(front_window_id(source, 7), 3u);
    EXPECT_EQ(front_window_id(source, 9), std::nullopt);
    source.windows.reset();
    EXPECT_EQ(front_window_info(source, 7), std::nullopt);
}

// Live: windows of this process on the test session's display, managed by its window manager.
class X11FrontWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
        auto opened = DisplayConnection::open(test_support::session_display());
        ASSERT_TRUE(opened) << opened.error().message;
        display_.emplace(std::move(*opened));
        source_ = make_x11_front_window_source(*display_, DesktopEntryIndex{});
    }
    void TearDown() override {
        if (!display_) return;
        for (xcb_window_t window : windows_) xcb_destroy_window(display_->connection(), window);
        xcb_flush(display_->connection());
    }

    // `wm_pid` is the `_NET_WM_PID` to publish, none to leave the property out.
    xcb_window_t create_window(const std::string& title, const std::string& wm_class,
                               std::optional<std::uint32_t> wm_pid = static_cast<std::uint32_t>(getpid())) {
        return create_window_as(xcb_generate_id(display_->connection()), title, wm_class, wm_pid);
    }

    // `window` is an identifier of this connection's: a fresh one, or one whose window is gone.
    xcb_window_t create_window_as(xcb_window_t window, const std::string& title, const std::string& wm_class,
                                  std::optional<std::uint32_t> wm_pid = static_cast<std::uint32_t>(getpid())) {
        xcb_connection_t* connection = display_->connection();
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, display_->root(), 50, 50, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, display_->screen()->root_visual, 0, nullptr);
        xcb_ewmh_set_wm_name(display_->ewmh(), window, static_cast<std::uint32_t>(title.size()), title.data());
        if (wm_pid) xcb_ewmh_set_wm_pid(display_->ewmh(), window, *wm_pid);
        const std::string class_hint = wm_class + '\0' + wm_class + '\0';
        xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(class_hint.size()), class_hint.data());
        xcb_map_window(connection, window);
        xcb_flush(connection);
        windows_.push_back(window);
        return window;
    }

    void activate(xcb_window_t window) {
        xcb_ewmh_request_change_active_window(display_->ewmh(), 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, XCB_WINDOW_NONE);
        xcb_flush(display_->connection());
    }

    std::optional<DisplayConnection> display_;
    std::unique_ptr<FrontWindowSource> source_;
    std::vector<xcb_window_t> windows_;
};

TEST_F(X11FrontWindowTest, ActiveWindowNamesTheFrontApplicationAndItsFrontWindow) {
    const xcb_window_t back = create_window("Back window", "org.example.Back");
    const xcb_window_t front = create_window("Front window", "org.example.Front");
    activate(front);
    ASSERT_TRUE(test_support::eventually([&] {
        auto app = source_->frontmost_application();
        return app && app->bundle_identifier == "org.example.Front";
    }));
    auto app = source_->frontmost_application();
    EXPECT_EQ(app->process_id, getpid());
    EXPECT_EQ(app->localized_name, "org.example.Front");
    EXPECT_EQ(app->activation_policy, ActivationPolicy::Regular);

    auto entry = front_window_info(*source_, getpid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->window_number, front);
    EXPECT_EQ(entry->name, "Front window");
    EXPECT_EQ(entry->layer, 0);

    EXPECT_EQ(source_->frontmost_application_id(), "org.example.Front");

    activate(back);
    // Raised first, then focused: in front of the other window, it is not yet the active one.
    ASSERT_TRUE(test_support::wait_until_active(*display_->ewmh(), back));
    ASSERT_TRUE(test_support::eventually([&] { return front_window_id(*source_, getpid()) == back; }));
    EXPECT_EQ(captured_foreground_application(*source_)->bundle_identifier, "org.example.Back");
    EXPECT_EQ(source_->frontmost_application_id(), "org.example.Back") << "the focus moved to another window";
}

// The watched source answers from what it found last until the server tells it of a change, so
// after every kind of change its answer must come to match a fresh lookup's.
TEST_F(X11FrontWindowTest, TheWatchedFrontApplicationFollowsEveryChangeThatAltersIt) {
    auto watched = open_watched_front_window_source(test_support::session_display(), DesktopEntryIndex{});
    ASSERT_TRUE(watched) << watched.error().message;
    const auto fresh_id = [&]() -> std::optional<std::string> {
        auto application = source_->frontmost_application();
        return application ? application->bundle_identifier : std::nullopt;
    };
    const xcb_window_t back = create_window("Back window", "org.example.Back");
    const xcb_window_t front = create_window("Front window", "org.example.Front");
    // Asked to focus a window it does not manage yet, the window manager does nothing.
    ASSERT_TRUE(test_support::eventually([&] { return is_shown(*display_, back) && is_shown(*display_, front); }));
    xcb_connection_t* connection = display_->connection();
    const auto rename = [&](xcb_window_t window, const std::string& wm_class) {
        const std::string class_hint = wm_class + '\0' + wm_class + '\0';
        xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(class_hint.size()), class_hint.data());
        xcb_flush(connection);
    };
    const auto minimise = [&](xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = display_->atom("WM_CHANGE_STATE");
        message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
        xcb_send_event(connection, 0, display_->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    };
    const auto unmap = [&](xcb_window_t window) {
        xcb_unmap_window(connection, window);
        xcb_flush(connection);
    };
    const auto destroy = [&](xcb_window_t window) {
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
        std::erase(windows_, window);
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        // What a fresh lookup shows once the change has taken effect.
        std::function<bool(const std::optional<std::string>&)> took_effect;
    };
    const auto is = [](const char* id) {
        return [id](const std::optional<std::string>& shown) { return shown == id; };
    };
    const auto is_not = [](const char* id) {
        return [id](const std::optional<std::string>& shown) { return shown != id; };
    };
    const auto show_and_destroy = [&](xcb_window_t window, const std::string& title, const char* wm_class) {
        create_window_as(window, title, wm_class);
        ASSERT_TRUE(test_support::eventually([&] { return is_shown(*display_, window); }));
        activate(window);
        ASSERT_TRUE(test_support::eventually([&] { return (*watched)->frontmost_application_id() == wm_class; }));
        destroy(window);
    };
    // The window manager can leave the destroyed window named active, and the server gives its
    // identifier to the next window of the same client.
    const xcb_window_t last = xcb_generate_id(connection);
    const std::vector<Step> steps{
        {"the focus moves", [&] { activate(front); }, is("org.example.Front")},
        {"the focused window names another application", [&] { rename(front, "org.example.Renamed"); },
         is("org.example.Renamed")},
        {"the focus moves back", [&] { activate(back); }, is("org.example.Back")},
        {"the focused window is minimised", [&] { minimise(back); }, is_not("org.example.Back")},
        {"the focus moves to the other window", [&] { activate(front); }, is("org.example.Renamed")},
        {"the focused window is unmapped", [&] { unmap(front); }, is_not("org.example.Renamed")},
        {"a window is focused and destroyed", [&] { show_and_destroy(last, "Last window", "org.example.Last"); },
         is_not("org.example.Last")},
        {"a window with the destroyed one's identifier is focused and destroyed",
         [&] { show_and_destroy(last, "Reborn window", "org.example.Reborn"); }, is_not("org.example.Reborn")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(test_support::eventually([&] { return step.took_effect(fresh_id()); }));
        EXPECT_TRUE(test_support::eventually([&] { return (*watched)->frontmost_application_id() == fresh_id(); }))
            << "watched: " << (*watched)->frontmost_application_id().value_or("none")
            << ", fresh: " << fresh_id().value_or("none");
    }
}

// Tk and many Java toolkits publish no `_NET_WM_PID`, and a broken client may publish 0; the X
// server still knows the client's process.
TEST_F(X11FrontWindowTest, AWindowWithoutAProcessIdBelongsToItsClient) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{{"org.example.NoPid", std::nullopt},
                                                                                  {"org.example.ZeroPid", 0u}};
    for (const auto& [wm_class, wm_pid] : cases) {
        SCOPED_TRACE(wm_class);
        const xcb_window_t window = create_window("Tk-like window", wm_class, wm_pid);
        activate(window);
        ASSERT_TRUE(test_support::eventually([&] {
            auto app = source_->frontmost_application();
            return app && app->bundle_identifier == wm_class;
        }));
        EXPECT_EQ(source_->frontmost_application()->process_id, getpid());
        EXPECT_EQ(captured_foreground_application(*source_)->bundle_identifier, wm_class);
        EXPECT_EQ(front_window_id(*source_, getpid()), window);
    }
}

}  // namespace
}  // namespace vantorel::screen
