#include "vantorel/screen/display_connection.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "vantorel/common/mutex.hpp"

namespace vantorel::screen {

struct DisplayConnection::State {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmh_ready = false;
    mutable common::Mutex atoms_lock;
    mutable std::unordered_map<std::string, xcb_atom_t> atoms GUARDED_BY(atoms_lock);

    ~State() {
        if (ewmh_ready) xcb_ewmh_connection_wipe(&ewmh);
        if (connection != nullptr) xcb_disconnect(connection);
    }
};

std::expected<DisplayConnection, ScreenError> DisplayConnection::open(const std::string& display_name) {
    auto state = std::make_unique<State>();
    int screen_number = 0;
    // An empty name fails to parse: xcb never falls back to the process's DISPLAY.
    state->connection = xcb_connect(display_name.c_str(), &screen_number);
    if (const int error = xcb_connection_has_error(state->connection); error != 0) {
        return std::unexpected(ScreenError{ScreenErrorCode::ConnectionFailed,
                                           fmt::format("could not connect to the X display {} (xcb error {})",
                                                       display_name.empty() ? "(unset)" : display_name, error)});
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        return std::unexpected(ScreenError{ScreenErrorCode::ConnectionFailed, "the X display has no screen"});
    }
    state->screen = screens.data;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(state->connection, &state->ewmh);
    if (cookies == nullptr || xcb_ewmh_init_atoms_replies(&state->ewmh, cookies, nullptr) == 0) {
        return std::unexpected(ScreenError{ScreenErrorCode::RequestFailed, "could not intern the EWMH atoms"});
    }
    state->ewmh_ready = true;
    return DisplayConnection(std::move(state));
}

DisplayConnection::DisplayConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
DisplayConnection::DisplayConnection(DisplayConnection&&) noexcept = default;
DisplayConnection& DisplayConnection::operator=(DisplayConnection&&) noexcept = default;
DisplayConnection::~DisplayConnection() = default;

xcb_connection_t* DisplayConnection::connection() const {
    return state_->connection;
}
xcb_screen_t* DisplayConnection::screen() const {
    return state_->screen;
}
xcb_window_t DisplayConnection::root() const {
    return state_->screen->root;
}
xcb_ewmh_connection_t* DisplayConnection::ewmh() const {
    return &state_->ewmh;
}

xcb_atom_t DisplayConnection::atom(const std::string& name) const {
    {
        common::LockGuard guard(state_->atoms_lock);
        if (const auto found = state_->atoms.find(name); found != state_->atoms.end()) return found->second;
    }
    const auto cookie = xcb_intern_atom(state_->connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(state_->connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    common::LockGuard guard(state_->atoms_lock);
    state_->atoms.emplace(name, atom);
    return atom;
}

}  // namespace vantorel::screen
