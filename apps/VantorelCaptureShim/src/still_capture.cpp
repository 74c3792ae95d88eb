#include "vantorel/shim/still_capture.hpp"

#include "vantorel/screen/jpeg.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/shim/artifact_file.hpp"

namespace vantorel::shim {
namespace {

bool belongs_to(const screen::WindowInfo& window, const std::string& application_id,
                const screen::DesktopEntryIndex& desktop_entries) {
    const screen::WindowApplicationHints hints{window.gtk_application_id, window.owner_pid, window.wm_class_instance,
                                               window.wm_class_class};
    return screen::identify_application(hints, desktop_entries).id == application_id;
}

// The screenshot: the configured area, with every visible part of the excluded application's
// windows painted black, since X11 has no compositor-side filter that leaves windows out.
std::expected<screen::StillImage, ShimError> take_screenshot(const StillFilter& filter,
                                                             const StillConfiguration& configuration,
                                                             const StillSource& source) {
    auto windows = screen::list_on_screen_windows(source.display);
    if (!windows) return std::unexpected(ShimError::platform(windows.error().message));
    auto image = screen::capture_still(source.display, configuration.area, configuration.pointer);
    if (!image) return std::unexpected(ShimError::platform(image.error().message));
    std::vector<screen::Rect> hidden = screen::visible_rectangles(*windows, [&](const screen::WindowInfo& window) {
        return belongs_to(window, filter.excluded_application_id, source.desktop_entries);
    });
    for (screen::Rect& rectangle : hidden) {
        rectangle.x -= configuration.area.x;
        rectangle.y -= configuration.area.y;
    }
    image->mask(hidden);
    return std::move(*image);
}

Event artifact_event(ArtifactKind kind, const std::filesystem::path& path, std::int64_t captured_at_ms,
                     const std::string& request_id) {
    Event event;
    event.event = "artifact";
    event.kind = kind;
    event.path = path.string();
    event.content_type = std::string(content_type_of(kind));
    event.started_at_ms = captured_at_ms;
    event.ended_at_ms = captured_at_ms;
    event.byte_count = file_size_or_zero(path);
    event.request_id = request_id;
    return event;
}

}  // namespace

std::expected<void, ShimError> capture_screen(const std::string& request_id, const StillFilter& filter,
                                              const StillConfiguration& configuration, const Options& options,
                                              EventWriter& events, AccessibilityStep& accessibility,
                                              const StillSource& source) {
    const std::int64_t captured_at_ms = wall_clock_ms();
    auto snapshot = accessibility.take_snapshot(captured_at_ms, options.output_directory, events);
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!*snapshot) return {};
    const ForegroundSnapshot& taken = **snapshot;
    if (!taken.is_current()) {
        remove_quietly(taken.file);
        return {};
    }

    const std::filesystem::path still_path = new_artifact_path(options.output_directory, "screen", "jpg");
    auto image = take_screenshot(filter, configuration, source);
    if (!image) {
        remove_quietly(still_path);
        remove_quietly(taken.file);
        return std::unexpected(image.error());
    }
    if (!taken.is_current()) {
        remove_quietly(taken.file);
        return {};
    }

    auto written = [&]() -> std::expected<void, ShimError> {
        auto jpeg = screen::encode_jpeg(*image, options.jpeg_quality);
        if (!jpeg) return std::unexpected(ShimError::image_encoding());
        return write_artifact_file(still_path, *jpeg);
    }();
    if (!written) {
        remove_quietly(still_path);
        remove_quietly(taken.file);
        return std::unexpected(written.error());
    }

    events.send(artifact_event(ArtifactKind::screen, still_path, captured_at_ms, request_id));
    events.send(artifact_event(ArtifactKind::accessibility, taken.file, captured_at_ms, request_id));
    return {};
}

}  // namespace vantorel::shim
