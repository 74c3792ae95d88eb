// The fixture of the root view's tests and of its supervisor's: an in-test daemon on the real wire
// that answers from a scripted recording state and records every request, and the recording
// supervisor and the root view over the models, the permissions and the onboarding of the test's
// own, with what lies around them recorded.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vantorel/app_supervision/daemon_supervisor.hpp"
#include "vantorel/app_onboarding/onboarding_controller.hpp"
#include "vantorel/app_supervision/recording_supervisor.hpp"
#include "vantorel/app_overlay/vantorel_root_view_controller.hpp"
#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/onboarding/scripted_permission_provider.hpp"
#include "vantorel/onboarding/system_permission_coordinator.hpp"
#include "vantorel/overlay/user_recording_pause.hpp"
#include "vantorel/recall/artifact_audio_player.hpp"
#include "vantorel/shell/background_pool.hpp"
#include "vantorel/recall/recall_view_controller.hpp"
#include "vantorel/recall/screen_services.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/shell/hang_watchdog.hpp"
#include "vantorel/common/environment.hpp"
#include "vantorel/summaries/summary_export_file_store.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app_overlay::root_view_testing {

using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_testing::eventually;

// The daemon's side: a recording state that record_start and record_stop move, three moments and
// one search hit (none for "zebrafish"; m3 and m1 for "receipt"; a fourth moment, recorded once the
// test says so, for "later").
class ScriptedDaemon {
public:
    // The moment is left out of every listing from now on.
    void deleteMoment(std::string id) {
        std::lock_guard lock(mutex_);
        deleted_.insert(std::move(id));
    }
    // The listings hold m4 from now on.
    void recordFourthMoment() {
        std::lock_guard lock(mutex_);
        moments_ = 4;
    }
    void setState(std::string state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        sessionRecordsNothing_ = false;
    }
    // The recording a failing capture helper ended: "failed", and why, until the next start.
    void failRecording(std::string why) {
        std::lock_guard lock(mutex_);
        state_ = "failed";
        lastError_ = std::move(why);
    }
    // A session that runs but records nothing (its disk short of space, its stills failing):
    // "failed", why, and its id, until a state is set.
    void failSession(std::string why) {
        std::lock_guard lock(mutex_);
        state_ = "failed";
        lastError_ = std::move(why);
        sessionRecordsNothing_ = true;
    }
    // The state a record_start leaves.
    void setStateAfterStart(std::string state) {
        std::lock_guard lock(mutex_);
        stateAfterStart_ = std::move(state);
    }

    // While silent, every request is held unanswered (the connection stays open) until the
    // silence ends.
    void setSilent(bool silent) {
        {
            std::lock_guard lock(mutex_);
            silent_ = silent;
        }
        silenceChanged_.notify_all();
    }

    // While held, a listing of the moments before a given one waits, and every request after it.
    void holdOlderListings(bool held) {
        {
            std::lock_guard lock(mutex_);
            olderListingsHeld_ = held;
        }
        silenceChanged_.notify_all();
    }

    // Answers one request line on `fd`.
    void answer(int fd, const std::string& line);

private:
    std::mutex mutex_;
    std::condition_variable silenceChanged_;
    bool silent_ = false;
    bool olderListingsHeld_ = false;
    std::string state_ = "idle";
    std::string stateAfterStart_ = "recording";
    std::string lastError_;
    bool sessionRecordsNothing_ = false;
    int moments_ = 3;
    std::set<std::string> deleted_;
};

// The supervisor over a daemon at `socketPath` and a bundle that holds none to start, trying once.
app::SupervisorConfiguration supervising(const std::string& socketPath, const std::filesystem::path& emptyBundle);

class RootViewFixture : public ::testing::Test {
protected:
    // Without the daemon, the socket path names nothing that listens.
    explicit RootViewFixture(bool withDaemon = true, overlay::TimelinePaging paging = {})
        : socketPath_(withDaemon ? fake_.path() : (scratch_.path() / "run" / "vantorel.sock").string()),
          store_(client_, paging) {
        permissionSource_.screenRecording = true;
        permissionSource_.accessibility = true;
    }

    void finishOnboarding() { onboarding_.finish(); }
    // The supervisor and the root view installed, as the application installs them.
    void install() {
        recording_.install();
        root_.install();
    }
    // Onboarding done, and the root view installed over the fake daemon's three moments with a
    // recall screen of the test's.
    void installWithScreen(recall::RecallViewController& screen) {
        finishOnboarding();
        install();
        ASSERT_TRUE(eventually([&] { return store_.momentCount() == 3; }));
        screen.setStore(&store_);
        screen.setControlModel(&control_);
        root_.setRecallScreen(&screen);
    }
    // A summary slot whose anchor is the first of the three moments.
    static recall_client::DaySlotSummary slotOfTheFirstMoment() {
        recall_client::DaySlotSummary slot;
        slot.slot_start_ms = 1'000;
        slot.anchor_moment_id = "m1";
        return slot;
    }

    // The request types received so far, in order, with the pause reason after a pause request
    // and ":lean" after a listing that leaves the moments' text out.
    std::vector<std::string> requests() const {
        std::vector<std::string> types;
        for (const auto& line : fake_.requests()) {
            if (line.empty()) continue;
            const auto request = json::parse(line);
            auto type = request.value("type", "");
            if (type == "capture_set_paused") type += ":" + request.value("reason", "");
            if (request.value("without_text", false)) type += ":lean";
            types.push_back(std::move(type));
        }
        return types;
    }
    std::size_t count(const std::string& type) const {
        const auto types = requests();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }
    // The requests from the index `from` on.
    std::vector<std::string> requestsSince(std::size_t from) const {
        auto types = requests();
        return {types.begin() + static_cast<std::ptrdiff_t>(std::min(from, types.size())), types.end()};
    }
    static bool contains(const std::vector<std::string>& types, const std::string& type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    ScriptedDaemon script_;
    FakeDaemon fake_{[this](int fd, const std::string& line) { script_.answer(fd, line); }};
    test_support::TempDir scratch_;
    std::string socketPath_;
    test_support::TempDir bundle_;
    QTemporaryDir settingsDir_;
    QSettings defaults_{settingsDir_.filePath("Vantorel.conf"), QSettings::IniFormat};
    shell::NotificationBus bus_;
    overlay::UserRecordingPause userPause_{defaults_, QStringLiteral("dev.vantorel.recording.user-paused.test")};
    std::shared_ptr<recall_client::UnixSocketDaemonClient> client_ =
        std::make_shared<recall_client::UnixSocketDaemonClient>(socketPath_);
    app::DaemonSupervisor supervisor_{supervising(socketPath_, bundle_.path())};
    overlay::RecallStore store_{client_};
    overlay::VantorelControlModel control_{client_, userPause_};
    overlay::RecallImageRepository images_{client_};
    chat::VantorelChatModel chat_{client_};
    shell::BackgroundPool background_;
    recall::ArtifactAudioPlayer audio_{images_, background_};
    recall::ScreenServices screens_{common::Environment::of_this_process(), bus_};
    onboarding::ScriptedPermissionProvider permissionSource_;
    onboarding::SystemPermissionCoordinator permissions_{permissionSource_, defaults_, [] { return false; }, bus_};
    app_onboarding::OnboardingController onboarding_{defaults_, {}};
    shell::OverlayVisibility overlayVisibility_;
    summaries::SummaryExportFileStore exports_{scratch_.path()};
    std::vector<std::string> around_;
    std::vector<app::CaptureSession> recordingMarks_;
    // What the tray was told keeps it from recording, the last told.
    QString trayProblem_;
    // The tray's row that asks again for missing permissions, the last told.
    QString trayAskAgain_;
    // What the keep-alive waits out its pauses on; a test may hand in its own before install().
    shell::Sleeper keepAliveSleeper_ = shell::steadySleeper();
    app::RecordingSupervisor recording_{app::RecordingSupervisorParts{
        .supervisor = supervisor_,
        .store = store_,
        .control = control_,
        .permissions = permissions_,
        .onboarding = onboarding_,
        .overlayVisibility = overlayVisibility_,
        .bus = bus_,
        .showOverlay = [this] { around_.push_back("show"); },
        .recordingChanged =
            [this](app::CaptureSession session, const QString& problem) {
                recordingMarks_.push_back(session);
                trayProblem_ = problem;
            },
        .askAgainChanged = [this](const QString& title) { trayAskAgain_ = title; },
        .keepAliveSleeper = [this](QObject& owner,
                                   std::chrono::milliseconds pause) { return keepAliveSleeper_(owner, pause); },
    }};
    VantorelRootViewController root_{RootViewParts{
        .recording = recording_,
        .store = store_,
        .control = control_,
        .images = images_,
        .stills = screens_.stills,
        .thumbnails = screens_.thumbnails,
        .chat = chat_,
        .bus = bus_,
        .audio = audio_,
        .permissions = permissions_,
        .exports = exports_,
        .calls = supervisor_.calls(),
        .hideOverlay = [this](bool returnFocus) { around_.push_back(returnFocus ? "hide+focus" : "hide"); },
        .showSettings = [this] { around_.push_back("show settings"); },
        .hideSettings = [this] { around_.push_back("hide settings"); },
        .settingsPresented = [] { return false; },
        .openPermissionSettings =
            [this](onboarding::RequiredPermission permission) {
                around_.push_back("permission " + std::to_string(static_cast<int>(permission)));
            },
        .showHistoryWindow = [this] { around_.push_back("history window"); },
    }};
};

}  // namespace vantorel::app_overlay::root_view_testing
