#include "vantorel/shim/startup.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "accessibility_step.hpp"
#include "vantorel/common/locations.hpp"
#include "vantorel/screen/display.hpp"
#include "vantorel/screen/front_window.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/shim_core/artifact_file.hpp"
#include "vantorel/shim_core/log.hpp"

namespace vantorel::shim {
namespace {

// X11 has no list of applications of its own; the distinct owners of on-screen windows stand
// in for it in the log.
std::size_t count_applications(const screen::DisplayConnection& display) {
    auto windows = screen::list_on_screen_windows(display);
    if (!windows) return 0;
    std::set<std::int32_t> owners;
    std::size_t without_owner = 0;
    for (const screen::WindowInfo& window : *windows) {
        if (window.owner_pid) {
            owners.insert(*window.owner_pid);
        } else {
            ++without_owner;
        }
    }
    return owners.size() + without_owner;
}

}  // namespace

std::expected<std::unique_ptr<CaptureState>, ShimError> start_capture(std::span<const std::string_view> arguments,
                                                                      EventWriter& events,
                                                                      const common::Environment& environment) {
    const std::string display_name(environment.value("DISPLAY").value_or(""));
    auto options = Options::parse(arguments);
    if (!options) return std::unexpected(options.error());
    if (auto prepared = prepare_output_directory(options->output_directory); !prepared) {
        return std::unexpected(prepared.error());
    }
    log(fmt::format("starting recordAudio={} output={}", options->record_audio, options->output_directory.string()));

    log("requesting X11 shareable content");
    auto display = screen::DisplayConnection::open(display_name);
    if (!display) return std::unexpected(ShimError::platform(display.error().message));
    auto displays = screen::list_displays(*display);
    if (!displays) return std::unexpected(ShimError::platform(displays.error().message));
    if (displays->empty()) return std::unexpected(ShimError::no_display());
    const screen::Display& first = displays->front();
    log(fmt::format("got display id={} {}x{} apps={}", first.id, first.bounds.width, first.bounds.height,
                    count_applications(*display)));

    // RandR reports device pixels, so the still is the monitor's rectangle at scale 1.
    StillConfiguration still_configuration{first.bounds, screen::PointerInStill::Shown};
    StillFilter filter{first, std::string(screen::menu_bar_application_id)};

    // Built in place: the drop counter it holds cannot move.
    std::unique_ptr<CaptureState> state(
        new CaptureState{events,
                         std::move(*options),
                         std::move(*display),
                         screen::DesktopEntryIndex::load(common::Locations::of(environment).data_search_folders()),
                         std::move(filter),
                         still_configuration,
                         nullptr,
                         nullptr,
                         {},
                         DropCounter("still")});
    state->accessibility = make_accessibility_step(state->display, state->desktop_entries, environment);
    // The gate has a window source and a connection of its own: it polls from its own thread.
    auto gate_windows = screen::open_watched_front_window_source(display_name, state->desktop_entries);
    if (!gate_windows) return std::unexpected(ShimError::platform(gate_windows.error().message));
    auto stream = make_capture_stream(state->options, events, std::move(*gate_windows));
    if (!stream) return std::unexpected(stream.error());
    state->stream = std::move(*stream);

    log("calling CaptureStream.startCapture");
    if (auto started = state->stream->start_capture(); !started) return std::unexpected(started.error());
    log("startCapture returned, sending ready");
    events.send(Event::ready(first.id, first.bounds.width, first.bounds.height));
    return state;
}

void follow_display(CaptureState& state) {
    std::optional<screen::Display> now;
    if (auto displays = screen::list_displays(state.display); displays && !displays->empty()) {
        const auto same = std::ranges::find(*displays, state.filter.display.id, &screen::Display::id);
        now = same != displays->end() ? *same : displays->front();
    } else if (auto root = screen::root_bounds(state.display)) {
        now = screen::Display{state.filter.display.id, *root};
    }
    if (!now || (now->id == state.filter.display.id && now->bounds == state.still_configuration.area)) return;
    log(fmt::format("display id={} {}x{} is now id={} {}x{}", state.filter.display.id,
                    state.still_configuration.area.width, state.still_configuration.area.height, now->id,
                    now->bounds.width, now->bounds.height));
    state.filter.display = *now;
    state.still_configuration.area = now->bounds;
}

void fail_startup(EventWriter& events, const ShimError& error) {
    log("startup failed: " + error.description());
    events.send(Event::failed("startup", error.description()));
    std::exit(1);
}

}  // namespace vantorel::shim
