// Asks the front browser itself whether its front window is private, through the platform's
// scripting runner, within a one-second deadline. Every problem (no permission, no runner, a
// slow or failing script, output that is not UTF-8) answers unknown, so the capture goes on
// with the other evidence. No answer is cached: each query checks the permission and runs anew.
// X11 desktops have no scripting of other applications, so LinuxAutomationHost never grants the
// permission and query() takes its no-probe path; the runner logic stays for hosts that have one.
// Threading: the probe and the hosts keep no mutable state and may be used from any thread.
// query() and run() block the calling thread for up to about a second: call them from a worker
// thread, never from the thread that reads commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vantorel/common/environment.hpp"
#include "vantorel/browser_privacy/browser_privacy_automation_query.hpp"
#include "vantorel/browser_privacy/browser_privacy_state.hpp"

namespace vantorel::browser_privacy {

enum class AutomationPermission { Granted, NotGranted };

// What the probe needs of the platform.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;
    // Whether this program may script the application; may wait while the user is asked.
    [[nodiscard]] virtual AutomationPermission permission_to_automate(std::string_view bundle_identifier) const = 0;
    // The runner started as `<runner> -e <script>`; none when the platform has none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> script_runner() const = 0;
};

class LinuxAutomationHost final : public AutomationHost {
public:
    [[nodiscard]] AutomationPermission permission_to_automate(std::string_view bundle_identifier) const override;
    [[nodiscard]] std::optional<std::filesystem::path> script_runner() const override;
};

class BrowserAutomationProbe {
public:
    // The host must outlive the probe. The runner starts with `environment`, the program's.
    BrowserAutomationProbe(const AutomationHost& host, const common::Environment& environment)
        : host_(host), runner_environment_(environment.variables()) {}

    // Unknown at once, without a permission check or a process, unless the identifier is a
    // chromium or arc browser.
    [[nodiscard]] BrowserPrivacyState query(std::optional<std::string_view> bundle_identifier) const;
    // Runs the query's script and returns only once the runner has exited.
    [[nodiscard]] BrowserPrivacyState run(const BrowserPrivacyAutomationQuery& query) const;

private:
    const AutomationHost& host_;
    common::Environment::Variables runner_environment_;
};

}  // namespace vantorel::browser_privacy
