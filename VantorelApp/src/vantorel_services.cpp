#include "vantorel/app/vantorel_services.hpp"

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::app {

VantorelServices::VantorelServices(recall_client::UnixSocketDaemonClient client, overlay::UserRecordingPause& userPause,
                                   QThreadPool& background, std::vector<std::filesystem::path> dataFolders)
    : daemon(std::make_shared<recall_client::UnixSocketDaemonClient>(std::move(client))),
      images(daemon),
      store(daemon, background),
      control(daemon, userPause),
      chat(daemon),
      applications(std::make_shared<settings::DesktopApplications>()),
      dataFolders_(std::move(dataFolders)) {
    control.followDeletionsOf(store);
}

QCoro::Task<> VantorelServices::loadApplications() {
    const shell::LoadScope unowned;
    auto loaded = co_await unowned.call(
        [](const std::vector<std::filesystem::path>& folders) { return settings::DesktopApplications::load(folders); },
        dataFolders_);
    *applications = std::move(*loaded);
}

}  // namespace vantorel::app
