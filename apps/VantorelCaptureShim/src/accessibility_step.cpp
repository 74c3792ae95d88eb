#include "accessibility_step.hpp"

#include <variant>

#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/browser_privacy/browser_automation_probe.hpp"
#include "vantorel/screen/front_window.hpp"
#include "vantorel/shim_accessibility/accessibility_capture.hpp"

namespace vantorel::shim {
namespace {

namespace ax = shim_accessibility;

class LinuxAccessibilityStep final : public AccessibilityStep {
public:
    LinuxAccessibilityStep(const screen::DisplayConnection& display, const screen::DesktopEntryIndex& desktop_entries)
        : windows_(screen::make_x11_front_window_source(display, desktop_entries)),
          trees_(accessibility::make_atspi_tree_provider()),
          probe_(automation_host_) {}

    std::expected<std::optional<ForegroundSnapshot>, ShimError> take_snapshot(
        std::int64_t captured_at_ms, const std::filesystem::path& output_directory, EventWriter& events) override {
        auto captured =
            ax::capture_accessibility_tree(captured_at_ms, output_directory, {*windows_, *trees_, probe_, events});
        if (!captured) return std::unexpected(captured.error());
        if (!*captured) return std::nullopt;
        const auto* artifact = std::get_if<ax::capture::Artifact>(&**captured);
        if (artifact == nullptr) return std::nullopt;
        return ForegroundSnapshot{artifact->file, [this, context = artifact->context] {
                                      return ax::foreground_capture_context_is_current(context, *windows_);
                                  }};
    }

private:
    std::unique_ptr<screen::FrontWindowSource> windows_;
    std::unique_ptr<accessibility::TreeProvider> trees_;
    browser_privacy::LinuxAutomationHost automation_host_;
    browser_privacy::BrowserAutomationProbe probe_;  // refers to `automation_host_`, declared before it
};

}  // namespace

std::unique_ptr<AccessibilityStep> make_accessibility_step(const screen::DisplayConnection& display,
                                                           const screen::DesktopEntryIndex& desktop_entries) {
    return std::make_unique<LinuxAccessibilityStep>(display, desktop_entries);
}

}  // namespace vantorel::shim
