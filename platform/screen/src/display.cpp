#include "vantorel/screen/display.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <xcb/randr.h>

#include "xcb_reply.hpp"

namespace vantorel::screen {

Rect Rect::intersected(const Rect& other) const {
    const std::int64_t left = std::max(x, other.x);
    const std::int64_t top = std::max(y, other.y);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, std::int64_t{other.x} + other.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, std::int64_t{other.y} + other.height);
    if (right <= left || bottom <= top) return {};
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

std::expected<std::vector<Display>, ScreenError> list_displays(const DisplayConnection& display) {
    xcb_connection_t* connection = display.connection();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || randr->present == 0) {
        return std::unexpected(ScreenError{ScreenErrorCode::RequestFailed, "the X server has no RandR extension"});
    }
    // Monitors need RandR 1.5; the version must be announced before the request is accepted.
    auto version = adopt(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) {
        return std::unexpected(ScreenError{ScreenErrorCode::RequestFailed, "the X server's RandR is older than 1.5"});
    }
    auto monitors =
        adopt(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, display.root(), 1), nullptr));
    if (!monitors) {
        return std::unexpected(ScreenError{ScreenErrorCode::RequestFailed, "the X server did not list its monitors"});
    }
    std::vector<Display> displays;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* monitor = it.data;
        Display entry;
        entry.id = xcb_randr_monitor_info_outputs_length(monitor) > 0 ? xcb_randr_monitor_info_outputs(monitor)[0]
                                                                      : monitor->name;
        entry.bounds = {monitor->x, monitor->y, monitor->width, monitor->height};
        displays.push_back(entry);
    }
    return displays;
}

std::expected<Rect, ScreenError> root_bounds(const DisplayConnection& display) {
    xcb_connection_t* connection = display.connection();
    auto geometry = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, display.root()), nullptr));
    if (!geometry) {
        return std::unexpected(
            ScreenError{ScreenErrorCode::RequestFailed, "the X server did not give the screen's size"});
    }
    return Rect{0, 0, geometry->width, geometry->height};
}

}  // namespace vantorel::screen
