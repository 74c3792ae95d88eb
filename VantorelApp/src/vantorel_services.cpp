#include "vantorel/app/vantorel_services.hpp"

#include "vantorel/shell/load_scope.hpp"

namespace vantorel::app {

VantorelServices::VantorelServices(recall_client::UnixSocketDaemonClient client, overlay::UserRecordingPause& userPause,
                                   QThreadPool& background, shell::ClientCallPool& calls,
                                   std::vector<std::filesystem::path> dataFolders)
    : daemon(std::make_shared<recall_client::UnixSocketDaemonClient>(std::move(client))),
      images(daemon, calls),
      store(daemon, background, calls),
      control(daemon, userPause, calls),
      chat(daemon, chat::VantorelChatModel::wallClockMs, calls),
      applications(std::make_shared<settings::DesktopApplications>()),
      calls_(calls),
      dataFolders_(std::move(dataFolders)) {
    control.followDeletionsOf(store);
}

QCoro::Task<> VantorelServices::loadApplications() {
    const shell::LoadScope unowned(calls_);
    auto loaded = co_await unowned.call(
        [](const std::vector<std::filesystem::path>& folders) { return settings::DesktopApplications::load(folders); },
        dataFolders_);
    *applications = std::move(*loaded);
}

}  // namespace vantorel::app
