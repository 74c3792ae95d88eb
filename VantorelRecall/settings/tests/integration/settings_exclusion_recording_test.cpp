// An application excluded through the settings model is never recorded: the real vantoreld and
// its capture helper on the test session's display, with the excluded window in front.
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "support/settings_model_test_environment.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::settings {
namespace {

using nlohmann::json;

std::size_t occurrences(const std::string& text, std::string_view needle, std::size_t from) {
    std::size_t count = 0;
    for (auto at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST(SettingsExclusions, AnApplicationExcludedInTheSettingsLeavesNoMoment) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs scripts/test-session";
    test_support::PrivateKeyringAccount keyring;
    test_support::TempDir root;
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    const std::string application = "org.example.SecretLedger";
    const test_support::WindowProcess window(40, 40, 900, 500, 0xffffff, application);
    const auto socket = root.path() / "run" / "vantorel.sock";
    test_support::DaemonProcess daemon(socket, root.path() / "data",
                                       {.environment = {{"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    VantorelSettingsModel model(testing::environmentUnder(root.path(), socket.string()));
    QCoro::waitFor(model.refreshTask());
    QCoro::waitFor(
        model.general()->excludeTask(common::ExclusionKind::Application, QString::fromStdString(application)));
    ASSERT_EQ(model.message().toStdString(), "Excluded " + application + ".");
    const auto stored = recall_client::UnixSocketDaemonClient(socket.string()).settings();
    ASSERT_TRUE(stored.has_value());
    const auto& rules = stored->exclusion_rules.of(common::ExclusionKind::Application);
    EXPECT_NE(std::ranges::find(rules, application), rules.end());

    const auto before = daemon.error_output().size();
    const auto started = daemon.connect().call(R"({"type":"record_start"})");
    ASSERT_EQ(started["ok"], true) << started << daemon.error_output();
    const std::string session = started["data"]["session"].value("id", std::string());
    ASSERT_TRUE(test_support::eventually(
        [&] { return occurrences(daemon.error_output(), "deleted a still of an excluded application", before) >= 3; },
        std::chrono::seconds(60)))
        << daemon.error_output().substr(before);
    EXPECT_EQ(daemon.connect().call(R"({"type":"record_stop"})")["ok"], true);

    const auto moments = daemon.connect().call(
        json{{"type", "recall_window"}, {"session_id", session}, {"center_ms", 0}, {"limit", 500}}.dump());
    ASSERT_EQ(moments["ok"], true) << moments;
    EXPECT_TRUE(moments["data"].empty()) << moments["data"];
}

}  // namespace
}  // namespace vantorel::settings
