// The client against the real vantoreld, started in a private data directory inside the test
// session, for every request this daemon already answers.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall_client {
namespace {

namespace fs = std::filesystem;
using vantorel::test_support::DaemonProcess;

template <class T>
std::string outcome(const ClientResult<T>& result) {
    return result ? "ok" : result.error().description();
}

std::string text_of(const ArtifactPayload& payload) {
    return std::string(reinterpret_cast<const char*>(payload.bytes.data()), payload.bytes.size());
}

class VantoreldClientTest : public ::testing::Test {
protected:
    static constexpr int kConversations = 401;

    void SetUp() override {
        // What a finished recording leaves: one session with two stills. The still bytes hold
        // line feeds, so a reader that looked for lines in the body would cut them short.
        vantorel::keychain::LibsecretStore keyring;
        vantorel::store::LinuxKeychainProvider keys(keyring, vantorel::common::Environment::of_this_process());
        auto vault = vantorel::store::Vault::open({.data_dir = data_dir()}, keys);
        ASSERT_TRUE(vault) << vault.error().text();
        auto session = (*vault)->moments().create_session(1'000);
        ASSERT_TRUE(session);
        session_id_ = session->id;
        for (const std::int64_t at : {2'000, 3'000}) {
            auto moment = (*vault)->moments().insert(
                session_id_, at, "image/jpeg",
                std::span(reinterpret_cast<const std::uint8_t*>(still_.data()), still_.size()));
            ASSERT_TRUE(moment) << moment.error().text();
            moment_ids_.push_back(moment->id);
            still_ids_.push_back(moment->image_artifact_id.value_or(""));
        }
        ASSERT_TRUE((*vault)->moments().end_session(session_id_, 4'000));
        // More conversations than two of the daemon's pages, some updated at the same time.
        for (int i = 0; i < kConversations; ++i) {
            ASSERT_TRUE((*vault)->conversations().create("c", 10'000 + i / 3));
        }
        vault->reset();

        daemon_.emplace(socket_path(), data_dir());
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
        client_.emplace(socket_path().string());
    }

    fs::path socket_path() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path data_dir() const { return root_.path() / "data"; }

    vantorel::test_support::PrivateKeyringAccount keyring_account_;
    vantorel::test_support::TempDir root_;
    const std::string still_ = std::string("\xff\xd8 still\n\r\n\x00 bytes \xff\xd9", 20);
    std::string session_id_;
    std::vector<std::string> moment_ids_;
    std::vector<std::string> still_ids_;
    std::optional<DaemonProcess> daemon_;
    std::optional<UnixSocketDaemonClient> client_;
};

TEST_F(VantoreldClientTest, StatusSettingsAndShutdown) {
    const auto status = client_->status();
    ASSERT_TRUE(status) << status.error().description();
    EXPECT_EQ(status->protocolVersion, UnixSocketDaemonClient::protocolVersion);
    EXPECT_EQ(status->recordingState, DaemonRecordingState::idle);
    EXPECT_EQ(status->activeSessionId, std::nullopt);

    const auto settings = client_->settings();
    ASSERT_TRUE(settings) << settings.error().description();
    EXPECT_EQ(fs::path(settings->data_dir), data_dir());

    // The API-key item of the keyring is shared by the whole session; this test leaves it alone.
    SettingsUpdate update{.recordAudio = false, .uiLanguage = "de"};
    update.exclusions.set(common::ExclusionKind::Application, {"org.example.Secret"});
    update.exclusions.set(common::ExclusionKind::WebDomain, {});
    const auto updated = client_->updateSettings(std::move(update));
    ASSERT_TRUE(updated) << updated.error().description();
    EXPECT_FALSE(updated->record_audio);
    EXPECT_EQ(updated->exclusion_rules.of(common::ExclusionKind::Application),
              std::vector<std::string>{"org.example.Secret"});
    EXPECT_TRUE(updated->exclusion_rules.of(common::ExclusionKind::WebDomain).empty());
    EXPECT_EQ(updated->ui_language, "de");
    const auto audio_on = client_->updateRecordAudio(true);
    ASSERT_TRUE(audio_on) << audio_on.error().description();
    EXPECT_TRUE(audio_on->record_audio);
    EXPECT_EQ(audio_on->ui_language, "de");
    EXPECT_EQ(client_->settings().value(), *audio_on);

    const auto stopping = client_->shutdown();
    ASSERT_TRUE(stopping) << stopping.error().description();
    EXPECT_TRUE(stopping->stopping);
    EXPECT_EQ(stopping->pid, daemon_->pid());
    EXPECT_EQ(daemon_->wait_for_exit().code, 0) << daemon_->error_output();
    EXPECT_EQ(outcome(client_->status()), "Could not reach vantoreld: connect: No such file or directory");
}

TEST_F(VantoreldClientTest, RecallRequestsReadTheStoredRecording) {
    const auto sessions = client_->sessions();
    ASSERT_TRUE(sessions) << sessions.error().description();
    EXPECT_EQ(*sessions, (std::vector<RecallSession>{{session_id_, 1'000, 4'000}}));

    const auto moments = client_->moments(session_id_);
    ASSERT_TRUE(moments) << moments.error().description();
    ASSERT_EQ(moments->size(), 2U);
    EXPECT_EQ((*moments)[0].id, moment_ids_[0]);
    EXPECT_EQ(displayCacheKey((*moments)[0]), still_ids_[0]);
    EXPECT_EQ((*moments)[1].captured_at_ms, 3'000);

    const auto window = client_->recallWindow(session_id_, 3'100, 1);
    ASSERT_TRUE(window) << window.error().description();
    ASSERT_EQ(window->size(), 1U);
    EXPECT_EQ((*window)[0].id, moment_ids_[1]);

    const auto still = client_->artifact(still_ids_[1]);
    ASSERT_TRUE(still) << still.error().description();
    EXPECT_EQ(still->id, still_ids_[1]);
    EXPECT_EQ(still->content_type, "image/jpeg");
    EXPECT_EQ(text_of(*still), still_);

    // Not a JPEG the thumbnail maker can read, so the still itself stands in.
    const auto thumbnail = client_->thumbnail(moment_ids_[0], 64);
    ASSERT_TRUE(thumbnail) << thumbnail.error().description();
    EXPECT_EQ(text_of(*thumbnail), still_);

    EXPECT_NE(outcome(client_->artifact("no-such-artifact")), "ok");
}

TEST_F(VantoreldClientTest, RecordingControlChatListAndEvidence) {
    const auto paused = client_->setCapturePaused(true, "launch");
    ASSERT_TRUE(paused) << paused.error().description();
    EXPECT_TRUE(paused->capturePaused);
    const auto resumed = client_->setCapturePaused(false, std::nullopt);
    ASSERT_TRUE(resumed) << resumed.error().description();
    EXPECT_FALSE(resumed->capturePaused);

    const auto stopped = client_->recordStop("lock");
    ASSERT_TRUE(stopped) << stopped.error().description();
    EXPECT_EQ(stopped->alreadyStopped, true);

    // Every conversation once, the most recently updated first.
    const auto conversations = client_->chatList();
    ASSERT_TRUE(conversations) << conversations.error().description();
    ASSERT_EQ(conversations->size(), std::size_t{kConversations});
    std::set<std::string> ids;
    for (const auto& conversation : *conversations) ids.insert(conversation.id);
    EXPECT_EQ(ids.size(), std::size_t{kConversations});
    EXPECT_TRUE(std::ranges::is_sorted(*conversations, std::ranges::greater{}, &Conversation::updated_at_ms));

    // The stills were never recognised.
    EXPECT_EQ(outcome(client_->evidenceOcr(moment_ids_[0])), "no OCR for moment `" + moment_ids_[0] + "`");
}

// With no language model set up the daemon refuses a chat stream and answers a plain send with
// its stored not-configured reply: over the socket both carry the kind the application acts on.
TEST_F(VantoreldClientTest, WithoutAModelTheChatsRefusalArrivesWithItsKind) {
    auto stream = client_->chatStream(std::nullopt, "Anything?");
    const auto first = stream.next();
    ASSERT_TRUE(first && *first) << (first ? "the stream ended" : first.error().description());
    const auto* error = std::get_if<ChatStreamEvent::Error>(&(*first)->event);
    ASSERT_NE(error, nullptr) << "the first event is not the refusal";
    EXPECT_EQ(error->code, contract::ErrorCode::NotConfigured) << error->message;
    EXPECT_EQ(error->message, contract::kNotConfiguredText);

    const auto sent = client_->chatSend(std::nullopt, "Anything?");
    ASSERT_TRUE(sent) << sent.error().description();
    EXPECT_TRUE(sent->model_missing);
}

}  // namespace
}  // namespace vantorel::recall_client
