// One connection to the X server (the `DISPLAY` of the program's Environment) with its first
// screen and the EWMH atoms. xcb connections may be used from several threads at once; the connection is closed
// when the object is destroyed. Move-only.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "vantorel/screen/screen_error.hpp"

namespace vantorel::screen {

class DisplayConnection {
public:
    // `display_name` is DISPLAY as the program's Environment gives it; empty (DISPLAY unset)
    // names no display and fails.
    static std::expected<DisplayConnection, ScreenError> open(const std::string& display_name);

    DisplayConnection(DisplayConnection&&) noexcept;
    DisplayConnection& operator=(DisplayConnection&&) noexcept;
    ~DisplayConnection();

    xcb_connection_t* connection() const;
    xcb_screen_t* screen() const;
    xcb_window_t root() const;
    // Atoms of the EWMH hints, interned once at open.
    xcb_ewmh_connection_t* ewmh() const;
    // Looks the atom up (interning it when missing); XCB_ATOM_NONE on failure.
    xcb_atom_t atom(const std::string& name) const;

private:
    struct State;
    explicit DisplayConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantorel::screen
