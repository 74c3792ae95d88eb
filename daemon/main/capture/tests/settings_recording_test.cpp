// Settings changes that reach the running recording through the capture's controls.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_fixture.hpp"
#include "vantorel/daemon/capture/recording.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/daemon/settings/settings_update.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Request;
using protocol::Response;

class SettingsUpdateTest : public testing::CaptureFixture {
protected:
    Response update(Request::UpdateSettings changes) { return run(update_settings(settings, std::move(changes))); }
};

TEST_F(SettingsUpdateTest, AudioChangeRestartsOnlyARunningCapture) {
    use_helper(test_support::kRecordingFakeHelper);
    state->capture_paused->store(true);
    Request::UpdateSettings same;
    same.record_audio = true;
    ASSERT_TRUE(update(std::move(same)).ok);
    Request::UpdateSettings idle;
    idle.record_audio = false;
    ASSERT_TRUE(update(std::move(idle)).ok);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "commands"));
    EXPECT_FALSE(load_persisted_settings(data_dir()).record_audio);

    const auto session = run(record_start(state)).data->at("session").at("id");
    Request::UpdateSettings on;
    on.record_audio = true;
    Request::UpdateSettings excluded;
    excluded.exclusions.set(common::ExclusionKind::Application, {"org.example.player"});
    ASSERT_TRUE(update(std::move(excluded)).ok);
    ASSERT_TRUE(update(std::move(on)).ok);
    EXPECT_EQ(status(state).data->at("active_session_id"), session);
    // The first helper got the list at its start and again when it changed, then `stop`; the
    // second helper starts with the current list.
    std::vector<std::string> lines;
    ASSERT_TRUE(test_support::eventually([&] {
        lines.clear();
        std::ifstream commands(dir.path() / "commands");
        for (std::string line; std::getline(commands, line);) lines.push_back(line);
        return lines.size() >= 4;
    }));
    EXPECT_TRUE(lines[0].starts_with(R"({"command":"set_excluded_bundles","bundle_ids":[)")) << lines[0];
    EXPECT_EQ(lines[0].find("org.example.player"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("org.example.player"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], R"({"command":"stop"})");
    EXPECT_EQ(lines[3], lines[1]);

    use_helper(test_support::kFailingFakeHelper);
    Request::UpdateSettings off;
    off.record_audio = false;
    EXPECT_EQ(update(std::move(off)).error,
              "audio preference saved, but capture could not restart: capture startup failed [startup]: helper never "
              "became ready");
    EXPECT_FALSE(capture->record_audio());
    // A restart that failed leaves no session that claims to record, and says why it stopped.
    EXPECT_EQ(status(state).data->at("recording_state"), "failed");
    EXPECT_FALSE(status(state).data->at("active_session_id").is_string());
    EXPECT_EQ(status(state).data->value("last_error", ""),
              "recording stopped: capture startup failed [startup]: helper never became ready");
    EXPECT_FALSE(state->recording_active->load());
}

// A record_stop that comes while a restart is stopping the helper finds it gone when its turn
// comes: the restart stopped it, so the stop was clean.
TEST_F(SettingsUpdateTest, AStopDuringARestartFindsTheHelperStoppedAndSaysSoCleanly) {
    // Stopping takes until the test releases it.
    use_helper(R"(echo '{"event":"ready","display_id":1,"width":8,"height":8}'
while IFS= read -r line; do
  case "$line" in *'"stop"'*) touch "$dir/stopping"; while [ ! -e "$dir/release" ]; do sleep 0.05; done; break ;; esac
done
echo '{"event":"stopped"}')");
    state->capture_paused->store(true);
    const auto session = run(record_start(state)).data->at("session").at("id");
    use_helper(test_support::kRecordingFakeHelper);
    Request::UpdateSettings toggle;
    toggle.record_audio = !capture->record_audio();
    auto restart = start(update_settings(settings, std::move(toggle)));
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(dir.path() / "stopping"); }));

    auto stop = start(record_stop(state, std::nullopt));
    ASSERT_TRUE(test_support::eventually([&] { return status(state).data->at("recording_state") == "idle"; }))
        << "the stop took the session";
    std::ofstream(dir.path() / "release").flush();
    const Response stopped = stop.get();
    EXPECT_TRUE(stopped.ok) << stopped.error.value_or("");
    EXPECT_EQ(stopped.data.value_or(protocol::JsonValue()), (protocol::JsonValue{{"session_id", session}}));
    (void)restart.get();
    EXPECT_EQ(status(state).data->at("recording_state"), "idle");
    EXPECT_FALSE(state->recording_active->load());
}

}  // namespace
}  // namespace vantorel::daemon
