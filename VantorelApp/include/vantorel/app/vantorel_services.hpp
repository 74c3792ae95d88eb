// The application's composition root: one daemon client of the supervisor's daemon and the
// long-lived models that share it (image repository, recall store, control model, chat model),
// and the one index of the desktop's applications that the settings and the onboarding both name
// and show applications from. The index is read once at launch off the GUI thread
// (loadApplications); it is empty until then, and whoever holds it reads the filled index after.
// The overlay's root view and the History window take their models from here; every other part
// of the application makes a new client per request from the supervisor. The application's
// composition root holds the one instance.
// Threading: GUI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/settings/desktop_applications.hpp"

namespace vantorel::app {

class VantorelServices final {
public:
    // Over `client`; the control model keeps the user's pause in `userPause`, the store works on
    // `background`, every model's requests run on `calls`, and the applications are read from the
    // desktop entries of `dataFolders`.
    VantorelServices(recall_client::UnixSocketDaemonClient client, overlay::UserRecordingPause& userPause,
                     QThreadPool& background, shell::ClientCallPool& calls,
                     std::vector<std::filesystem::path> dataFolders);
    VantorelServices(const VantorelServices&) = delete;
    VantorelServices& operator=(const VantorelServices&) = delete;

    const std::shared_ptr<recall_client::UnixSocketDaemonClient> daemon;
    overlay::RecallImageRepository images;
    overlay::RecallStore store;
    overlay::VantorelControlModel control;
    chat::VantorelChatModel chat;
    const std::shared_ptr<settings::DesktopApplications> applications;

    // Reads the desktop entries on the client-call pool and fills `applications` in place on the
    // calling (GUI) thread, where every reader of it runs.
    QCoro::Task<> loadApplications();

private:
    shell::ClientCallPool& calls_;
    const std::vector<std::filesystem::path> dataFolders_;
};

}  // namespace vantorel::app
