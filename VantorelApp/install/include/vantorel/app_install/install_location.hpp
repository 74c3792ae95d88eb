// Moving the application into the applications folder, and the software updater. Linux has
// neither an applications folder to move a bundle into nor a software-update framework, so the
// application always runs where it is ("in place") and updates are unavailable; both keep the
// place where the launch sequence consults them.
// Threading: GUI thread.
#pragma once

namespace vantorel::app {

class DaemonSupervisor;

namespace VantorelInstallLocation {
// true only while a relaunch from the applications folder is under way; never on Linux.
[[nodiscard]] bool relocateIfNeeded();
}  // namespace VantorelInstallLocation

class VantorelUpdater {
public:
    // Updates the application whose daemon `supervisor` runs (none for a development build).
    explicit VantorelUpdater(const DaemonSupervisor& supervisor) : supervisor_(supervisor) {}
    void start();
    // There is no update controller, so no "Check for Updates…" item is shown.
    [[nodiscard]] bool hasUpdateController() const noexcept { return false; }

private:
    const DaemonSupervisor& supervisor_;
};

}  // namespace vantorel::app
