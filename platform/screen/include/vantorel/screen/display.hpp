// The displays the X server reports: one per RandR monitor, in the server's order. A display's
// id is its first RandR output (or the monitor's name atom when it has none), its rectangle is
// in root-window pixels. Stateless; safe to call from any thread that owns a connection.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "vantorel/screen/display_connection.hpp"

namespace vantorel::screen {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    Rect intersected(const Rect& other) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Display {
    std::uint32_t id = 0;
    Rect bounds;
};

// An empty list when the server reports no monitor.
std::expected<std::vector<Display>, ScreenError> list_displays(const DisplayConnection& display);

// The root window's rectangle as the server has it now: the screen size of the connection's
// set-up goes stale once RandR changes the resolution.
std::expected<Rect, ScreenError> root_bounds(const DisplayConnection& display);

}  // namespace vantorel::screen
