// Settings through the real vantoreld: a round trip that survives a restart, and a legacy API
// key moved out of settings.json into the keyring at start-up. The API key is one item of a fixed
// name, so each test's daemons keep it in a keyring of the test's own.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/test_support/command_output.hpp"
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
    // A daemon on this test's keyring, which outlives each daemon.
    DaemonProcess start() { return DaemonProcess(socket_path(), data_dir(), {.environment = keyring_.environment()}); }
    void stop(DaemonProcess& daemon) {
        EXPECT_EQ(daemon.connect().call(R"({"type":"shutdown"})")["ok"], true);
        EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
    }

    test_support::PrivateKeyring keyring_;
};

TEST_F(SettingsProcessTest, UpdatesSurviveARestart) {
    {
        DaemonProcess daemon = start();
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        const auto defaults = settings_of(daemon);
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

    DaemonProcess daemon = start();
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

TEST_F(SettingsProcessTest, ALegacyKeyMovesIntoTheKeyring) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << R"({"llm_provider": "ollama", "llm_api_key": " legacy-secret "})";
    {
        DaemonProcess daemon = start();
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        EXPECT_EQ(settings_text().find("legacy-secret"), std::string::npos);
        EXPECT_EQ(settings_text().find("llm_api_key"), std::string::npos);
        const auto settings = settings_of(daemon);
        EXPECT_EQ(settings["llm_provider"], "ollama");
        EXPECT_EQ(settings["llm_api_key_set"], true);
        stop(daemon);
    }
    DaemonProcess daemon = start();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(settings_of(daemon)["llm_api_key_set"], true);
    const auto cleared = daemon.connect().call(R"({"type":"update_settings","llm_api_key":""})");
    EXPECT_EQ(cleared["data"]["llm_api_key_set"], false) << cleared;
    stop(daemon);
}

// secret-tool on `keyring`'s bus, for the daemon's API-key item: stores `secret`, or looks the
// item up when there is none.
std::string api_key_item(const test_support::PrivateKeyring& keyring, const std::string& secret = {}) {
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS='" + keyring.environment().at("DBUS_SESSION_BUS_ADDRESS") + "' ";
    const std::string item = " service dev.vantorel.v0.secrets account llm-api-key";
    return test_support::command_output(secret.empty() ? bus + "secret-tool lookup" + item
                                                       : "printf %s '" + secret + "' | " + bus +
                                                             "secret-tool store --label=other" + item);
}

// Another test's daemon storing its key, before this one starts and while it runs, changes
// nothing here, and this one's key reaches nothing of the other's.
TEST_F(SettingsProcessTest, AKeyAnotherTestStoresIsNotSeen) {
    test_support::PrivateKeyring other;
    (void)api_key_item(other, "sk-other");
    DaemonProcess daemon = start();
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(settings_of(daemon)["llm_api_key_set"], false);

    const auto stored = daemon.connect().call(R"({"type":"update_settings","llm_api_key":"sk-mine"})");
    EXPECT_EQ(stored["data"]["llm_api_key_set"], true) << stored;
    EXPECT_EQ(api_key_item(keyring_), "sk-mine");
    EXPECT_EQ(api_key_item(other), "sk-other");
    stop(daemon);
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
