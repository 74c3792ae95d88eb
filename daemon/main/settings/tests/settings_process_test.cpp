// Settings through the real vantoreld: a round trip that survives a restart, and a legacy API
// key moved out of settings.json into the session keyring at start-up. Both share the session
// keyring's one API-key item, so they run as one test, one after the other.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "process_fixture.hpp"
#include "vantorel/test_support/daemon_process.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::DaemonProcess;

class SettingsProcessTest : public testing::DaemonProcessTest {
protected:
    std::string settings_text() const {
        std::ifstream in(data_dir() / "settings.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    nlohmann::json settings_of(DaemonProcess& daemon) {
        const auto reply = daemon.connect().call(R"({"type":"settings"})");
        EXPECT_EQ(reply["ok"], true) << reply;
        return reply["data"];
    }
    void stop(DaemonProcess& daemon) {
        EXPECT_EQ(daemon.connect().call(R"({"type":"shutdown"})")["ok"], true);
        EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
    }

    void updates_survive_a_restart();
    void legacy_key_moves_into_the_keyring();
};

void SettingsProcessTest::updates_survive_a_restart() {
    {
        DaemonProcess daemon(socket_path(), data_dir());
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        // The session keyring outlives each daemon; start from no stored key.
        const auto defaults = daemon.connect().call(R"({"type":"update_settings","llm_api_key":""})")["data"];
        EXPECT_EQ(defaults["record_audio"], true);
        EXPECT_EQ(defaults["llm_api_key_set"], false);

        const auto updated = daemon.connect().call(
            R"({"type":"update_settings","record_audio":false,"ui_language":"de",)"
            R"("excluded_domains":["HTTPS://News.Example.com/x"],"excluded_bundle_ids":["org.keepassxc.KeePassXC","org.example.a"],)"
            R"("llm_provider":"openai","llm_base_url":"https://llm.example.com/v1","llm_api_key":"  sk-process-test  "})");
        ASSERT_EQ(updated["ok"], true) << updated;
        EXPECT_EQ(updated["data"]["excluded_domains"], nlohmann::json({"news.example.com"}));
        EXPECT_EQ(updated["data"]["excluded_bundle_ids"], nlohmann::json({"org.example.a"}));
        EXPECT_EQ(updated["data"]["llm_api_key_set"], true);
        EXPECT_EQ(updated["data"].count("llm_api_key"), 0u);

        const auto refused = daemon.connect().call(
            R"({"type":"update_settings","summary_language":"fr","llm_base_url":"http://10.0.0.2:8080"})");
        EXPECT_EQ(refused["ok"], false);
        EXPECT_EQ(refused["error"],
                  "`10.0.0.2` needs https://; plain http is only accepted for an endpoint on this computer");
        stop(daemon);
    }
    EXPECT_EQ(settings_text().find("sk-process-test"), std::string::npos);

    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto reloaded = settings_of(daemon);
    EXPECT_EQ(reloaded["record_audio"], false);
    EXPECT_EQ(reloaded["ui_language"], "de");
    EXPECT_EQ(reloaded["summary_language"], "fr");  // the step before the refused one stays applied
    EXPECT_EQ(reloaded["llm_provider"], "openai_compatible");
    EXPECT_EQ(reloaded["llm_base_url"], "https://llm.example.com/v1");
    EXPECT_EQ(reloaded["llm_api_key_set"], true);  // from the keyring
    EXPECT_EQ(reloaded["excluded_domains"], nlohmann::json({"news.example.com"}));

    const auto cleared = daemon.connect().call(R"({"type":"update_settings","llm_api_key":"   "})");
    EXPECT_EQ(cleared["data"]["llm_api_key_set"], false) << cleared;
    stop(daemon);
}

void SettingsProcessTest::legacy_key_moves_into_the_keyring() {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << R"({"llm_provider": "ollama", "llm_api_key": " legacy-secret "})";
    {
        DaemonProcess daemon(socket_path(), data_dir());
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        EXPECT_EQ(settings_text().find("legacy-secret"), std::string::npos);
        EXPECT_EQ(settings_text().find("llm_api_key"), std::string::npos);
        const auto settings = settings_of(daemon);
        EXPECT_EQ(settings["llm_provider"], "ollama");
        EXPECT_EQ(settings["llm_api_key_set"], true);
        stop(daemon);
    }
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(settings_of(daemon)["llm_api_key_set"], true);
    const auto cleared = daemon.connect().call(R"({"type":"update_settings","llm_api_key":""})");
    EXPECT_EQ(cleared["data"]["llm_api_key_set"], false) << cleared;
    stop(daemon);
}

TEST_F(SettingsProcessTest, UpdatesSurviveARestartAndALegacyKeyMovesIntoTheKeyring) {
    updates_survive_a_restart();
    fs::remove_all(data_dir());
    legacy_key_moves_into_the_keyring();
}

// A daemon killed during a save leaves its temporary file; the next start removes it and keeps
// the settings that were saved whole.
TEST_F(SettingsProcessTest, StartRemovesATemporaryFileAKilledSaveLeft) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << R"({"ui_language": "de"})";
    std::ofstream(data_dir() / "settings.json.tmp") << R"({"ui_language": "f)";
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_FALSE(fs::exists(data_dir() / "settings.json.tmp"));
    EXPECT_EQ(settings_of(daemon)["ui_language"], "de");
    stop(daemon);
}

}  // namespace
}  // namespace vantorel::daemon
