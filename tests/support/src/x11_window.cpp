#include "vantorel/test_support/x11_window.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vantorel::test_support {
namespace {

constexpr auto kWindowManagerDeadline = std::chrono::seconds(5);

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

bool is_active(xcb_ewmh_connection_t& ewmh, xcb_window_t window) {
    xcb_window_t active = XCB_WINDOW_NONE;
    return xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, 0), &active, nullptr) == 1 &&
           active == window;
}

// Hands every event of the connection to `handle` until `done` holds; false once `timeout` passed.
bool wait_for_events(xcb_connection_t* connection, const std::function<void(const xcb_generic_event_t&)>& handle,
                     const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (true) {
        while (std::unique_ptr<xcb_generic_event_t, FreeDeleter> event{xcb_poll_for_event(connection)}) handle(*event);
        if (done()) return true;
        // Events read together with a reply (one that `handle` or `done` asked for) wait in the
        // library's queue, where polling the descriptor does not see them: the one awaited among
        // them would be missed until the deadline.
        if (std::unique_ptr<xcb_generic_event_t, FreeDeleter> event{xcb_poll_for_queued_event(connection)}) {
            handle(*event);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ::poll(&descriptor, 1, static_cast<int>(left.count()));
    }
}

// The root window's pixels as the server holds them now; nullopt when it refuses them.
std::optional<std::string> root_pixels(xcb_connection_t* connection, const xcb_screen_t& screen) {
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, 0, 0, screen.width_in_pixels,
                                      screen.height_in_pixels, ~0U);
    const std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply{xcb_get_image_reply(connection, cookie, nullptr)};
    if (!reply) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(xcb_get_image_data(reply.get())),
                       static_cast<std::size_t>(xcb_get_image_data_length(reply.get())));
}

// Runs in the window's own process: shows the window and returns once it is mapped and active.
void show_window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t colour,
                 const std::string& wm_class, ProcessIdHint pid_hint) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {colour, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::uint32_t root_events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, root_events);
    const std::string both = wm_class + '\0' + wm_class + '\0';
    xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(both.size()), both.data());
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    xcb_icccm_size_hints_set_size(&hints, 1, width, height);
    xcb_icccm_set_wm_normal_hints(connection, window, &hints);
    xcb_ewmh_connection_t ewmh{};
    xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
    if (pid_hint == ProcessIdHint::Published) xcb_ewmh_set_wm_pid(&ewmh, window, static_cast<std::uint32_t>(getpid()));
    xcb_ewmh_set_wm_name(&ewmh, window, static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    xcb_map_window(connection, window);
    xcb_flush(connection);

    bool mapped = false;
    bool active = false;
    const auto handle = [&](const xcb_generic_event_t& event) {
        const auto type = event.response_type & 0x7F;
        if (type == XCB_MAP_NOTIFY && reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window) {
            mapped = true;
        } else if (type == XCB_PROPERTY_NOTIFY &&
                   reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == ewmh._NET_ACTIVE_WINDOW) {
            active = is_active(ewmh, window);
        }
    };
    // The window manager may have activated the window before the root's events were selected.
    (void)wait_for_events(
        connection, handle, [&] { return mapped && (active || (active = is_active(ewmh, window))); },
        kWindowManagerDeadline);
}

}  // namespace

bool wait_until_active(xcb_ewmh_connection_t& ewmh, xcb_window_t window, std::chrono::milliseconds timeout) {
    xcb_connection_t* connection = ewmh.connection;
    const std::uint32_t root_events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(connection, ewmh.screens[0]->root, XCB_CW_EVENT_MASK, root_events);
    // Selected before the first look, so that a change after it is told.
    bool active = is_active(ewmh, window);
    return wait_for_events(
        connection,
        [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == ewmh._NET_ACTIVE_WINDOW) {
                active = is_active(ewmh, window);
            }
        },
        [&] { return active; }, timeout);
}

void sync_with_server(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool is_viewable(xcb_connection_t* connection, xcb_window_t window) {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> reply{
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr)};
    return reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool screen_holds_still(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    constexpr auto kLookInterval = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{xcb_connect(nullptr, nullptr),
                                                                                  &xcb_disconnect};
    if (xcb_connection_has_error(connection.get())) return false;
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    auto shown = root_pixels(connection.get(), screen);
    auto unchanged_since = std::chrono::steady_clock::now();
    while (shown) {
        const auto now = std::chrono::steady_clock::now();
        if (now - unchanged_since >= quiet) return true;
        if (now >= deadline) return false;
        std::this_thread::sleep_for(kLookInterval);
        auto next = root_pixels(connection.get(), screen);
        if (next != shown) {
            shown = std::move(next);
            unchanged_since = std::chrono::steady_clock::now();
        }
    }
    return false;
}

WindowProcess::WindowProcess(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                             std::uint32_t colour, const std::string& wm_class, ProcessIdHint pid_hint) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        show_window(x, y, width, height, colour, wm_class, pid_hint);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
}

WindowProcess::~WindowProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace vantorel::test_support
