#include "vantorel/shim/still_capture.hpp"

#include <set>
#include <span>
#include <vector>

#include "vantorel/browser_privacy/browser_privacy_detector.hpp"
#include "vantorel/screen/jpeg.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/shim_core/artifact_file.hpp"
#include "vantorel/shim_audio/audio_gate.hpp"

namespace vantorel::shim {
namespace {

namespace bp = browser_privacy;

// How a still treats one window: shown, hidden whatever its tree says (one of the menu-bar
// application's or an excluded application's, or a browser window whose title says it is
// private), or a browser window whose tree decides.
enum class WindowRule { Shown, Hidden, Browser };

struct ClassifiedWindow {
    WindowRule rule = WindowRule::Shown;
    std::string application_id;
};

ClassifiedWindow classify(const screen::WindowInfo& window, const StillFilter& filter,
                          const ExcludedApplications& excluded, const screen::DesktopEntryIndex& desktop_entries) {
    const screen::WindowApplicationHints hints{window.gtk_application_id, window.owner_pid, window.wm_class_instance,
                                               window.wm_class_class};
    const screen::ApplicationIdentity identity = screen::identify_application(hints, desktop_entries);
    if (!identity.id) return {};
    if (*identity.id == filter.excluded_application_id) return {WindowRule::Hidden, {}};
    if (excluded.contains(lower_cased_bundle_id(*identity.id))) return {WindowRule::Hidden, {}};
    const bp::BrowserPrivacyDetector detector(std::string_view(*identity.id));
    if (!detector.is_known_browser()) return {};
    if (window.name && detector.resolve(std::string_view(*window.name)).is_private_browsing()) {
        return {WindowRule::Hidden, {}};
    }
    if (!window.owner_pid) return {};
    return {WindowRule::Browser, *identity.id};
}

// The ids of the windows no still may show.
std::set<xcb_window_t> hidden_windows(std::span<const screen::WindowInfo> windows,
                                      const StillCaptureServices& services) {
    std::set<xcb_window_t> hidden;
    std::vector<shim_accessibility::BrowserWindow> browsers;
    for (const screen::WindowInfo& window : windows) {
        ClassifiedWindow classified =
            classify(window, services.filter, services.excluded, services.source.desktop_entries);
        if (classified.rule == WindowRule::Hidden) hidden.insert(window.id);
        if (classified.rule != WindowRule::Browser) continue;
        browsers.push_back(
            {{window.id, *window.owner_pid, window.name}, std::move(classified.application_id), window.client_bounds});
    }
    hidden.merge(services.accessibility.private_browser_windows(browsers));
    return hidden;
}

// The screenshot: the configured area, with every visible part of the windows it must not show
// painted black, since X11 has no compositor-side filter that leaves windows out.
std::expected<screen::StillImage, ShimError> take_screenshot(const StillCaptureServices& services) {
    const StillSource& source = services.source;
    const StillConfiguration& configuration = services.configuration;
    auto windows = screen::list_on_screen_windows(source.display);
    if (!windows) return std::unexpected(ShimError::platform(windows.error().message));
    auto image = source.camera.capture(configuration.area, configuration.pointer);
    if (!image) return std::unexpected(ShimError::platform(image.error().message));
    const std::set<xcb_window_t> hidden_ids = hidden_windows(*windows, services);
    std::vector<screen::Rect> hidden = screen::visible_rectangles(
        *windows, [&](const screen::WindowInfo& window) { return hidden_ids.contains(window.id); });
    for (screen::Rect& rectangle : hidden) {
        rectangle.x -= configuration.area.x;
        rectangle.y -= configuration.area.y;
    }
    image->mask(hidden);
    return std::move(*image);
}

Event requested_artifact_event(ArtifactKind kind, const std::filesystem::path& path, std::int64_t captured_at_ms,
                               const std::string& request_id) {
    Event event = shim::artifact_event(kind, path, captured_at_ms, captured_at_ms);
    event.request_id = request_id;
    return event;
}

}  // namespace

std::expected<void, ShimError> capture_screen(const std::string& request_id, const StillCaptureServices& services) {
    const Options& options = services.options;
    const std::int64_t captured_at_ms = wall_clock_ms();
    auto snapshot = services.accessibility.take_snapshot(captured_at_ms, options.output_directory, services.events);
    if (!snapshot) return std::unexpected(snapshot.error());
    if (const auto* refused = std::get_if<NoStill>(&*snapshot)) {
        services.drops.count(refused->reason);
        return {};
    }
    const ForegroundSnapshot& taken = std::get<ForegroundSnapshot>(*snapshot);
    const auto drop_snapshot = [&] {
        if (taken.file) remove_quietly(*taken.file);
    };
    if (!taken.is_current()) {
        drop_snapshot();
        services.drops.count(drop_reason::foreground_changed);
        return {};
    }

    const std::filesystem::path still_path = new_artifact_path(options.output_directory, "screen", "jpg");
    auto image = take_screenshot(services);
    if (!image) {
        remove_quietly(still_path);
        drop_snapshot();
        return std::unexpected(image.error());
    }
    if (!taken.is_current()) {
        drop_snapshot();
        services.drops.count(drop_reason::foreground_changed);
        return {};
    }

    auto written = [&]() -> std::expected<void, ShimError> {
        auto jpeg = screen::encode_jpeg(*image, options.jpeg_quality);
        if (!jpeg) return std::unexpected(ShimError::image_encoding());
        return write_artifact_file(still_path, *jpeg);
    }();
    if (!written) {
        remove_quietly(still_path);
        drop_snapshot();
        return std::unexpected(written.error());
    }

    services.events.send(requested_artifact_event(ArtifactKind::Screen, still_path, captured_at_ms, request_id));
    if (taken.file) {
        services.events.send(
            requested_artifact_event(ArtifactKind::Accessibility, *taken.file, captured_at_ms, request_id));
    }
    return {};
}

}  // namespace vantorel::shim
