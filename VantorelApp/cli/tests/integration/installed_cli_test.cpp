// The built client against the real vantoreld: it finds the socket the installing application
// recorded, prints the reply's data as JSON, writes raw-byte replies to a private file, fails with
// the daemon's own error text, and says what to ask for instead when a timeline is longer than
// one reply it reads. A stand-in daemon gives the slow reply the real one gives only over a long
// history.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_daemon.hpp"
#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/timeline_seed.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::cli {
namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::DaemonProcess;
using test_support::ScopedEnvironment;
using test_support::TempDir;

struct Run {
    std::string out;
    std::string err;
    int status = -1;
};

Run runClient(const std::vector<std::string>& arguments) {
    ChildProcess client(test_support::binary_dir() / "bin" / "vantorel", arguments);
    client.close_stdin();
    Run run;
    run.out = client.read_rest_of_stdout();
    run.err = client.read_stderr();
    run.status = client.wait().code;
    return run;
}

class InstalledCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_.emplace(socket(), root_.path() / "data");
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }
    // Where a development build's socket would be: nothing the client could guess by itself.
    fs::path socket() const { return root_.path() / "cache" / "DevSockets" / "0123456789abcdef.sock"; }

    test_support::PrivateKeyringAccount keyring_account_;
    TempDir root_;
    const std::string config_ = (root_.path() / "config").string();
    const ScopedEnvironment environment_{{"XDG_CONFIG_HOME", config_.c_str()}, {"VANTOREL_SOCKET", nullptr}};
    std::optional<DaemonProcess> daemon_;
};

TEST_F(InstalledCliTest, ReachesTheDaemonTheApplicationRecordedAndReportsItsErrors) {
    ASSERT_TRUE(writeLocationsRecord({socket().string(), root_.path() / "data", root_.path() / "logs"}));

    const auto status = runClient({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto data = nlohmann::json::parse(status.out, nullptr, false);
    ASSERT_TRUE(data.is_object()) << status.out;
    EXPECT_EQ(data.value("recording_state", ""), "idle");

    const auto search = runClient({"search", "query=nothing", "limit=3"});
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(nlohmann::json::parse(search.out, nullptr, false), nlohmann::json::array());

    // The daemon's refusal comes back as the client's error, with a failing status.
    const auto missing =
        runClient({"read_thumbnail", "moment_id=no-such-moment", "--output", (root_.path() / "still.jpg").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("vantorel: ")) << missing.err;
    EXPECT_FALSE(fs::exists(root_.path() / "still.jpg"));

    const auto unusable = runClient({"search", "query=x"});
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(unusable.err,
              "vantorel: search needs limit; it takes: search query=TEXT limit=N [from_ms=MS] [to_ms=MS]\n");

    const auto help = runClient({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  socket  " + socket().string() + "\n"), std::string::npos) << help.out;
}

// A valid timeline longer than the client reads of one reply (moments with a long screen text,
// as a year of recording has moments) was reported as invalid JSON; it is called too long, with
// the narrower request that answers.
TEST(CliOverALongTimeline, ATimelineLongerThanOneReplySaysSoAndWhatToAskForInstead) {
    test_support::PrivateKeyringAccount keyring;
    TempDir root;
    const fs::path data = root.path() / "data";
    test_support::TimelineSeed seed;
    {
        const auto vault = test_support::open_keyring_vault(data);
        seed = test_support::timeline_seed_in(*vault, 1'735'689'600'000, 1'600,
                                              test_support::solid_jpeg(16, 16, {40, 90, 200}));
    }
    seed.text_bytes = 48 * 1024;
    test_support::seed_timeline(data, test_support::keyring_vault_database_key().span(), seed);
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", data);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const std::string socket = daemon.socket_path().string();
    const ScopedEnvironment environment{{"VANTOREL_SOCKET", socket.c_str()}};

    const auto whole = runClient({"timeline_list"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_EQ(whole.out, "");
    EXPECT_EQ(whole.err,
              "vantorel: vantoreld's reply is longer than the 67.1 MB this client reads; there are more moments than "
              "one reply can carry: ask for those from a later time on, with `vantorel timeline_since since_ms=MS`\n");

    const std::int64_t last_ten = seed.first_at_ms + std::int64_t(seed.count - 10) * seed.interval_ms;
    const auto later = runClient({"timeline_since", "since_ms=" + std::to_string(last_ten)});
    ASSERT_EQ(later.status, 0) << later.err;
    const auto moments = nlohmann::json::parse(later.out, nullptr, false);
    ASSERT_TRUE(moments.is_array()) << later.out.substr(0, 200);
    EXPECT_EQ(moments.size(), 10u);
}

// A history clearing answers once its range is deleted, which over a long history takes longer
// than the ordinary 30 seconds: the client waits for it instead of calling it a failure.
TEST(CliAgainstASlowDaemon, AHistoryClearingIsWaitedForPastTheOrdinaryDeadline) {
    recall_client::testing::FakeDaemon slow([](int fd, const std::string&) {
        std::this_thread::sleep_for(std::chrono::seconds(31));
        recall_client::testing::write_bytes(fd, recall_client::testing::success_line({{"deleted", 2}}));
    });
    const ScopedEnvironment socket{{"VANTOREL_SOCKET", slow.path().c_str()}};
    const auto cleared = runClient({"clear_history", "scope=all"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(nlohmann::json::parse(cleared.out, nullptr, false), nlohmann::json({{"deleted", 2}})) << cleared.out;
}

}  // namespace
}  // namespace vantorel::cli
