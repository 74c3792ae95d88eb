#include "vantorel/app/vantorel_services.hpp"

#include "vantorel/app/daemon_supervisor.hpp"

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
      applications(std::make_shared<const settings::DesktopApplications>(
          settings::DesktopApplications::loadFromEnvironment())) {}

}  // namespace vantorel::app
