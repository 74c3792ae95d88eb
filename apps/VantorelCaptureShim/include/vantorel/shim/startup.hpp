// Start-up of the helper: options, output directory, the display and its still settings, the
// capture stream, then `ready`. The capture state it returns is owned by the main task until
// the process exits and is never replaced.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "vantorel/common/environment.hpp"
#include "vantorel/shim/capture_stream.hpp"
#include "vantorel/shim/still_capture.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/shim_core/event_writer.hpp"
#include "vantorel/shim_core/options.hpp"

namespace vantorel::shim {

struct CaptureState {
    EventWriter& events;
    Options options;
    screen::DisplayConnection display;
    screen::DesktopEntryIndex desktop_entries;
    StillFilter filter;
    StillConfiguration still_configuration;
    std::unique_ptr<CaptureStream> stream;
    std::unique_ptr<AccessibilityStep> accessibility;
    // The daemon's latest exclusion list; read and replaced by the command loop only.
    ExcludedApplications excluded{};
    DropCounter still_drops{"still"};
    screen::StillCamera camera{display};
};

// Runs start-up up to and including the `ready` event on the X display the helper's Environment
// names (DISPLAY); the applications' desktop entries are read from the data folders of its
// Locations.
std::expected<std::unique_ptr<CaptureState>, ShimError> start_capture(std::span<const std::string_view> arguments,
                                                                      EventWriter& events,
                                                                      const common::Environment& environment);

// Points the stills at the display as the server reports it now: the same display (the first
// one when it is gone), or the whole screen while no monitor is listed. Run before each still,
// so a change of resolution or of monitors after start-up does not leave every still asking for
// a rectangle the screen no longer holds. Keeps what it had when the server does not answer.
void follow_display(CaptureState& state);

// Logs "startup failed: ", sends `failed` with code "startup" and exits with status 1.
[[noreturn]] void fail_startup(EventWriter& events, const ShimError& error);

}  // namespace vantorel::shim
