#include "vantorel/app_install/install_location.hpp"

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::app {

bool VantorelInstallLocation::relocateIfNeeded() {
    return false;
}

void VantorelUpdater::start() {
    if (supervisor_.repositoryRoot()) {
        shell::VantorelLog::info("development build: automatic updates are disabled");
        return;
    }
    shell::VantorelLog::info("updates are unavailable on this platform");
}

}  // namespace vantorel::app
