#include "vantorel/screen/window_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include "vantorel/screen/text_property.hpp"
#include "xcb_reply.hpp"

namespace vantorel::screen {
namespace {

std::optional<std::string> text_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    auto reply = adopt(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 8 || reply->type != type) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
}

// `WM_NAME` in whichever of the three text encodings the client chose.
std::optional<std::string> wm_name(const DisplayConnection& display, xcb_window_t window) {
    xcb_connection_t* connection = display.connection();
    auto reply = adopt(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr));
    if (!reply || reply->format != 8) return std::nullopt;
    TextEncoding encoding = TextEncoding::String;
    if (reply->type == display.atom("COMPOUND_TEXT")) {
        encoding = TextEncoding::CompoundText;
    } else if (reply->type == display.ewmh()->UTF8_STRING) {
        encoding = TextEncoding::Utf8String;
    } else if (reply->type != XCB_ATOM_STRING) {
        return std::nullopt;
    }
    const std::span bytes(static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return decode_text_property(bytes, encoding);
}

xcb_get_property_cookie_t atom_list_request(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    return xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64);
}

std::vector<xcb_atom_t> atom_list_reply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    auto reply = adopt(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_atom_t> atom_list(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    return atom_list_reply(connection, atom_list_request(connection, window, property));
}

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// A process id as X11 carries it; 0 and values beyond the signed range name no process.
std::optional<std::int32_t> as_process_id(std::uint32_t value) {
    if (value == 0 || value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Tk, many Java toolkits and remote clients publish no `_NET_WM_PID`. For a client connected
// from this machine the X server knows the process at the other end of the window's
// connection; for a remote one it knows none.
std::optional<std::int32_t> client_process_id(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (extension == nullptr || extension->present == 0) return std::nullopt;
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto reply =
        adopt(xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if (ids.data->spec.mask != XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID ||
            xcb_res_client_id_value_value_length(ids.data) != 1) {
            continue;
        }
        if (auto pid = as_process_id(*xcb_res_client_id_value_value(ids.data))) return pid;
    }
    return std::nullopt;
}

// None for a desktop window, which the list leaves out.
std::optional<std::int32_t> layer_of(const xcb_ewmh_connection_t& ewmh, const std::vector<xcb_atom_t>& types) {
    for (const xcb_atom_t type : types) {
        if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP) return std::nullopt;
        if (type == ewmh._NET_WM_WINDOW_TYPE_NORMAL || type == ewmh._NET_WM_WINDOW_TYPE_DIALOG) return 0;
        if (type == ewmh._NET_WM_WINDOW_TYPE_DOCK) return 20;
        return 3;  // toolbars, menus, utilities, splash screens and notifications float above
    }
    return 0;  // no type: an ordinary window by the EWMH default
}

struct WindowBounds {
    Rect client;
    Rect frame;
};

std::optional<WindowBounds> window_bounds(const DisplayConnection& display, xcb_window_t window) {
    xcb_connection_t* connection = display.connection();
    auto geometry = adopt(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    auto origin = adopt(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, display.root(), 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    const Rect client{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    Rect frame = client;
    xcb_ewmh_get_extents_reply_t extents{};
    if (xcb_ewmh_get_frame_extents_reply(display.ewmh(), xcb_ewmh_get_frame_extents(display.ewmh(), window), &extents,
                                         nullptr) != 0) {
        frame.x -= static_cast<std::int32_t>(extents.left);
        frame.y -= static_cast<std::int32_t>(extents.top);
        frame.width += static_cast<std::int32_t>(extents.left + extents.right);
        frame.height += static_cast<std::int32_t>(extents.top + extents.bottom);
    }
    return WindowBounds{client, frame};
}

}  // namespace

bool is_shown(const DisplayConnection& display, xcb_window_t window) {
    xcb_connection_t* connection = display.connection();
    xcb_ewmh_connection_t& ewmh = *display.ewmh();
    // Both requests go out before either reply is awaited: one round trip.
    const auto attributes_cookie = xcb_get_window_attributes(connection, window);
    const auto state_cookie = atom_list_request(connection, window, ewmh._NET_WM_STATE);
    auto attributes = adopt(xcb_get_window_attributes_reply(connection, attributes_cookie, nullptr));
    const std::vector<xcb_atom_t> state = atom_list_reply(connection, state_cookie);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    return !contains(state, ewmh._NET_WM_STATE_HIDDEN);
}

namespace {

std::optional<WindowInfo> describe(const DisplayConnection& display, xcb_window_t window) {
    xcb_connection_t* connection = display.connection();
    xcb_ewmh_connection_t& ewmh = *display.ewmh();
    if (!is_shown(display, window)) return std::nullopt;
    const auto layer = layer_of(ewmh, atom_list(connection, window, ewmh._NET_WM_WINDOW_TYPE));
    if (!layer) return std::nullopt;
    const auto bounds = window_bounds(display, window);
    if (!bounds) return std::nullopt;

    WindowInfo info;
    info.id = window;
    info.layer = *layer;
    info.bounds = bounds->frame;
    info.client_bounds = bounds->client;
    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr) != 0) {
        info.owner_pid = as_process_id(pid);
    }
    if (!info.owner_pid) info.owner_pid = client_process_id(connection, window);
    info.name = text_property(connection, window, ewmh._NET_WM_NAME, ewmh.UTF8_STRING);
    if (!info.name) info.name = wm_name(display, window);
    xcb_icccm_get_wm_class_reply_t wm_class{};
    if (xcb_icccm_get_wm_class_reply(connection, xcb_icccm_get_wm_class(connection, window), &wm_class, nullptr) != 0) {
        info.wm_class_instance = wm_class.instance_name;
        info.wm_class_class = wm_class.class_name;
        xcb_icccm_get_wm_class_reply_wipe(&wm_class);
    }
    info.gtk_application_id = text_property(connection, window, display.atom("_GTK_APPLICATION_ID"), ewmh.UTF8_STRING);
    return info;
}

// `from` minus `cut`: at most four disjoint rectangles.
void subtract(const Rect& from, const Rect& cut, std::vector<Rect>& out) {
    const Rect overlap = from.intersected(cut);
    if (overlap.empty()) {
        out.push_back(from);
        return;
    }
    const std::int32_t from_right = from.x + from.width;
    const std::int32_t from_bottom = from.y + from.height;
    const std::int32_t overlap_right = overlap.x + overlap.width;
    const std::int32_t overlap_bottom = overlap.y + overlap.height;
    if (overlap.y > from.y) out.push_back({from.x, from.y, from.width, overlap.y - from.y});
    if (overlap_bottom < from_bottom) out.push_back({from.x, overlap_bottom, from.width, from_bottom - overlap_bottom});
    if (overlap.x > from.x) out.push_back({from.x, overlap.y, overlap.x - from.x, overlap.height});
    if (overlap_right < from_right)
        out.push_back({overlap_right, overlap.y, from_right - overlap_right, overlap.height});
}

std::expected<std::vector<xcb_window_t>, ScreenError> stacking_bottom_to_top(const DisplayConnection& display) {
    xcb_ewmh_connection_t* ewmh = display.ewmh();
    xcb_ewmh_get_windows_reply_t stacking{};
    if (xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, 0), &stacking, nullptr) ==
        0) {
        return std::unexpected(
            ScreenError{ScreenErrorCode::RequestFailed, "the window manager publishes no _NET_CLIENT_LIST_STACKING"});
    }
    std::vector<xcb_window_t> bottom_to_top(stacking.windows, stacking.windows + stacking.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    return bottom_to_top;
}

}  // namespace

std::expected<std::vector<WindowInfo>, ScreenError> list_on_screen_windows(const DisplayConnection& display) {
    auto bottom_to_top = stacking_bottom_to_top(display);
    if (!bottom_to_top) return std::unexpected(bottom_to_top.error());
    std::vector<WindowInfo> windows;
    for (auto it = bottom_to_top->rbegin(); it != bottom_to_top->rend(); ++it) {
        if (auto info = describe(display, *it)) windows.push_back(std::move(*info));
    }
    return windows;
}

std::optional<WindowInfo> describe_listed_window(const DisplayConnection& display, xcb_window_t window) {
    auto bottom_to_top = stacking_bottom_to_top(display);
    if (!bottom_to_top || std::find(bottom_to_top->begin(), bottom_to_top->end(), window) == bottom_to_top->end()) {
        return std::nullopt;
    }
    return describe(display, window);
}

std::vector<Rect> visible_rectangles(std::span<const WindowInfo> front_to_back,
                                     const std::function<bool(const WindowInfo&)>& selected) {
    std::vector<Rect> visible;
    for (std::size_t i = 0; i < front_to_back.size(); ++i) {
        if (!selected(front_to_back[i])) continue;
        std::vector<Rect> parts{front_to_back[i].bounds};
        for (std::size_t front = 0; front < i && !parts.empty(); ++front) {
            std::vector<Rect> remaining;
            for (const Rect& part : parts) subtract(part, front_to_back[front].bounds, remaining);
            parts = std::move(remaining);
        }
        for (const Rect& part : parts) {
            if (!part.empty()) visible.push_back(part);
        }
    }
    return visible;
}

}  // namespace vantorel::screen
