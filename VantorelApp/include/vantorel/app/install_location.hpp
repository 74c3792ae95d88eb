// Moving the application into the applications folder, and the software updater. Linux has
// neither an applications folder to move a bundle into nor a software-update framework, so the
// application always runs where it is ("in place") and updates are unavailable; both keep the
// place where the launch sequence consults them.
// Threading: GUI thread.
#pragma once

namespace vantorel::app {

namespace VantorelInstallLocation {
// true only while a relaunch from the applications folder is under way; never on Linux.
[[nodiscard]] bool relocateIfNeeded();
}  // namespace VantorelInstallLocation

class VantorelUpdater {
public:
    static VantorelUpdater& shared();
    void start();
    // There is no update controller, so no "Check for Updates…" item is shown.
    [[nodiscard]] bool hasUpdateController() const noexcept { return false; }
};

}  // namespace vantorel::app
