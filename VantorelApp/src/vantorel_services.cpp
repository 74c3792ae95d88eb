#include "vantorel/app/vantorel_services.hpp"

#include "vantorel/app/daemon_supervisor.hpp"
#include "vantorel/shell/client_call.hpp"

namespace vantorel::app {

VantorelServices& VantorelServices::shared() {
    static auto* const services = new VantorelServices(DaemonSupervisor::shared().socketPath());
    return *services;
}

VantorelServices::VantorelServices(const std::string& socketPath)
    : daemon(std::make_shared<recall_client::UnixSocketDaemonClient>(socketPath)),
      images(daemon),
      store(daemon),
      control(daemon),
      chat(daemon),
      applications(std::make_shared<settings::DesktopApplications>()) {
    control.followDeletionsOf(store);
}

QCoro::Task<> VantorelServices::loadApplications() {
    auto loaded = co_await shell::clientCall([] { return settings::DesktopApplications::loadFromEnvironment(); });
    *applications = std::move(loaded);
}

}  // namespace vantorel::app
