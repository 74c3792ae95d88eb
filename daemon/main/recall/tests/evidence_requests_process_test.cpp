// Accessibility evidence and history clearing answered by the real vantoreld over a vault the
// test filled beforehand.
#include <string>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using nlohmann::json;

const std::string kSnapshot =
    R"({"application_name":"Browser","bundle_identifier":"org.example.browser","window_title":"Docs",)"
    R"("url":"https://docs.example/guide"})";

class EvidenceRequestsTest : public testing::DaemonProcessTest {
protected:
    void SetUp() override {
        const auto opened = test_support::open_keyring_vault(data_dir());
        store::Vault& vault = *opened;
        const std::int64_t at_ms = 1'000'000;
        auto session = vault.moments().create_session(at_ms);
        ASSERT_TRUE(session);
        auto moment = vault.moments().insert(session->id, at_ms, "image/jpeg", std::vector<std::uint8_t>(16, 0x5A));
        ASSERT_TRUE(moment);
        moment_id_ = moment->id;
        auto attached = vault.accessibility_snapshots().attach(
            session->id, at_ms, "application/json", std::vector<std::uint8_t>(kSnapshot.begin(), kSnapshot.end()),
            std::nullopt, std::nullopt);
        ASSERT_TRUE(attached && *attached);
    }

    std::string moment_id_;
};

TEST_F(EvidenceRequestsTest, AccessibilityEvidenceThenClearingEverything) {
    test_support::DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    const auto digest_only = daemon.connect().call(json{{"type", "evidence_ax"}, {"moment_id", moment_id_}}.dump());
    ASSERT_EQ(digest_only["ok"], true) << digest_only;
    EXPECT_EQ(digest_only["data"]["moment_id"], moment_id_);
    EXPECT_FALSE(digest_only["data"].contains("tree_json"));
    EXPECT_EQ(digest_only["data"]["digest"]["url"], "https://docs.example/guide");
    EXPECT_EQ(digest_only["data"]["digest"]["sufficient"], true);

    const auto with_tree =
        daemon.connect().call(json{{"type", "evidence_ax"}, {"moment_id", moment_id_}, {"digest_only", false}}.dump());
    EXPECT_EQ(with_tree["data"]["tree_json"], kSnapshot) << with_tree;

    const auto missing = daemon.connect().call(R"({"type":"evidence_ax","moment_id":"no-such-moment"})");
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["error"], "no accessibility snapshot for moment `no-such-moment`");

    const auto cleared = daemon.connect().call(R"({"type":"clear_history","scope":"all"})");
    ASSERT_EQ(cleared["ok"], true) << cleared;
    EXPECT_EQ(cleared["data"]["scope"], "all");
    EXPECT_EQ(cleared["data"]["deleted"], 1);
    EXPECT_EQ(cleared["data"]["from_ms"], 0);
    EXPECT_GT(cleared["data"]["to_ms"].get<std::int64_t>(), 1'000'000);

    const auto gone = daemon.connect().call(json{{"type", "moment_get"}, {"moment_id", moment_id_}}.dump());
    EXPECT_EQ(gone["error"], "moment `" + moment_id_ + "` not found");
}

}  // namespace
}  // namespace vantorel::daemon
