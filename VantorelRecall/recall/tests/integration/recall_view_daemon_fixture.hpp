// The recall screen over what the real vantoreld serves, as the screen's integration tests share it:
// a session of twelve moments with JPEG stills, screen text with its line boxes and an audio
// segment with a transcript, the screen over them shown in a window of the test session, and the
// helpers that open the screen over models of a test's own. With VANTOREL_SCREENSHOT_DIR set, a
// test saves its screens there.
// Threading: the GUI thread of the test program.
#pragma once

#include <QtCore/QStringList>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/recall_testing/private_recording_pause.hpp"
#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::recall {

namespace fs = std::filesystem;
using recall_client::UnixSocketDaemonClient;

constexpr int kMoments = 12;
// The still's columns where its first line of text, "release notes" and the moment's number,
// is inked.
constexpr std::array<std::pair<int, int>, 3> kInkedWords{{{64, 150}, {162, 220}, {232, 256}}};

using recall_testing::eventually;
// What the daemon reads and decodes for the view may take a while on a loaded machine.
constexpr std::chrono::milliseconds kDaemonWait = std::chrono::seconds(15);

struct ScreenModels {
    QObject* store;
    QObject* controlModel;
    QObject* repository;
    QObject* audioPlayer;
};

// Saves the window as <name>.png in VANTOREL_SCREENSHOT_DIR when that is set.
void screenshot(QQuickView& view, const QString& name);

// The recall screen over the models, its engine given `screens`, 1280x800 in a window of the test
// session; its controller, or none when the screen did not load.
RecallViewController* showRecallView(QQuickView& view, QStringList& warnings, const ScreenModels& models,
                                     const ScreenServices& screens);

class RecallViewDaemonTest : public ::testing::Test {
protected:
    void SetUp() override;

    void TearDown() override {
        audio_->stop();
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
    }

    // From now on, per frame drawn: whether a still slot shows a picture, and whether one is
    // part-way through a fade.
    void recordDrawnFrames(std::vector<std::pair<bool, bool>>& drawn) {
        auto* slotA = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("recall-slot-a"));
        auto* slotB = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("recall-slot-b"));
        ASSERT_TRUE(slotA && slotB);
        QObject::connect(&view_, &QQuickWindow::frameSwapped, &view_, [&drawn, slotA, slotB] {
            bool shows = false;
            bool fading = false;
            for (auto* slot : {slotA, slotB}) {
                shows = shows || (slot->property("showsFrame").toBool() && slot->opacity() > 0);
                fading = fading || (slot->opacity() > 0 && slot->opacity() < 1);
            }
            drawn.emplace_back(shows, fading);
        });
    }

    bool settledOn(const recall_client::RecallMoment& moment) {
        return eventually(
            [&] {
                return controller_->settledStillID() == QString::fromStdString(recall_client::displayCacheKey(moment));
            },
            kDaemonWait);
    }

    fs::path socketPath() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path dataDir() const { return root_.path() / "data"; }

    test_support::PrivateKeyringAccount keyring_;
    test_support::TempDir root_;
    std::optional<test_support::DaemonProcess> daemon_;
    std::shared_ptr<UnixSocketDaemonClient> client_;
    std::unique_ptr<overlay::RecallStore> store_;
    recall_testing::PrivateRecordingPause userPause_;
    std::unique_ptr<overlay::VantorelControlModel> control_;
    std::unique_ptr<overlay::RecallImageRepository> repository_;
    shell::BackgroundPool background_;
    std::unique_ptr<ArtifactAudioPlayer> audio_;
    shell::NotificationBus bus_;
    ScreenServices screens_{common::Environment::of_this_process(), bus_};
    QQuickView view_;
    QStringList warnings_;
    RecallViewController* controller_ = nullptr;
    std::vector<std::string> ids_;
};

}  // namespace vantorel::recall
