// The real vantoreld under a hostile same-user client and a careless operator: idle and huge
// requests, a log that cannot be written or is fed forged lines, kills during saves, two daemons
// on one data directory, shared or foreign socket directories and refused data directories.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/files.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::DaemonProcess;
using test_support::mode_of;

using test_support::kPing;
using test_support::kPingLine;

std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A refused connection may already be closed when the request goes out; its reply is still there.
std::optional<nlohmann::json> ping(const DaemonProcess& daemon) {
    auto client = daemon.connect();
    try {
        client.send(kPingLine);
    } catch (const std::exception&) {}
    return client.read_json();
}

class HostileClientTest : public testing::DaemonProcessTest {
protected:
};

TEST_F(HostileClientTest, AConnectionThatStaysSilentIsClosedAtTheIdleLimit) {
    DaemonProcess daemon(socket_path(), data_dir(), {.environment = {{"VANTOREL_IDLE_CONNECTION_SECONDS", "1"}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto silent = daemon.connect();
    auto unfinished = daemon.connect();
    unfinished.send(R"({"type":)");  // a request line that never ends
    EXPECT_TRUE(silent.at_end());
    EXPECT_TRUE(unfinished.at_end());
    EXPECT_EQ(daemon.connect().call(kPing)["data"]["pong"], true);
}

TEST_F(HostileClientTest, AtTheCapALiveClientIsServedAtOnce) {
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    // More connections than the daemon serves at once (512), each kept open between pings, or
    // holding a request line that never ends.
    std::vector<test_support::Client> held;
    for (int i = 0; i < 540; ++i) {
        held.push_back(daemon.connect());
        ASSERT_TRUE(held.back().connected()) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(held.back().call(kPing)["ok"], true) << i;
        } else {
            held.back().send(R"({"type":)");
        }
    }
    // A live client is answered at once, every time: the connections that waited longest for
    // a request make room, in the order they began to wait.
    for (int round = 0; round < 5; ++round) {
        const auto pong = ping(daemon);
        ASSERT_TRUE(pong) << round;
        EXPECT_EQ((*pong)["data"]["pong"], true) << *pong;
    }
    EXPECT_TRUE(held.front().at_end());
    EXPECT_EQ(held.back().call(R"("ping"})")["data"]["pong"], true);  // completes its line
    EXPECT_EQ(held[held.size() - 2].call(kPing)["data"]["pong"], true);
    EXPECT_EQ(count_of(daemon.error_output(), "refused a connection:"), 0u) << daemon.error_output();
    EXPECT_NE(daemon.error_output().find("closed the connection that had waited longest for a request"),
              std::string::npos);
}

// A client that sends requests and never reads their replies loses its connection once a reply
// has waited the stall limit for it, instead of holding the connection, and its place among those
// served at once, for good.
TEST_F(HostileClientTest, AClientThatTakesNoneOfItsRepliesLosesItsConnection) {
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto stalled = daemon.connect();
    // Their replies hold far more than the socket's buffers.
    constexpr std::size_t kRequests = 2'000;
    std::string requests;
    for (std::size_t i = 0; i < kRequests; ++i) requests += "{\"type\":\"settings\"}\n";
    stalled.send(requests);
    EXPECT_TRUE(test_support::eventually(
        [&] {
            return daemon.error_output().find("client error: closed: the client took none of its reply for 30 s") !=
                   std::string::npos;
        },
        kReplyStallLimit + std::chrono::seconds(30)))
        << daemon.error_output();
    EXPECT_EQ(daemon.connect().call(kPing)["data"]["pong"], true);

    std::size_t replies = 0;
    while (stalled.read_line()) ++replies;
    EXPECT_LT(replies, kRequests);
}

// AddressSanitizer's allocator keeps freed memory in quarantine, to catch a later use, and gives
// pages back to the system only when told to: the daemon whose memory is read keeps none and gives
// them back at once, so the readings are the daemon's own.
DaemonProcess::Options memory_read_options() {
#if defined(__SANITIZE_ADDRESS__)
    return {.environment = {{"ASAN_OPTIONS",
                             "alloc_dealloc_mismatch=0:quarantine_size_mb=0:allocator_release_to_os_interval_ms=100"}}};
#else
    return {};
#endif
}

TEST_F(HostileClientTest, AHugeArrayLineIsRefusedWithinABoundedPeak) {
    DaemonProcess daemon(socket_path(), data_dir(), memory_read_options());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
    const std::uint64_t idle = daemon.memory_reading("VmRSS");
    ASSERT_GT(idle, 0u);

    std::string line = R"({"type":"update_settings","excluded_domains":[)";
    const std::size_t line_bytes = 16 * 1024 * 1024 - 64;
    while (line.size() < line_bytes) line += "0,";
    line += "0]}";
    for (int round = 0; round < 2; ++round) {
        const auto reply = daemon.connect().call(line);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(
            reply["error"].get<std::string>().starts_with("invalid request: request too large: more than 8192 values"))
            << reply;
    }
    EXPECT_LT(daemon.memory_reading("VmHWM"), idle + 4 * line.size());

    // What the burst took goes back to the system within a few seconds.
    std::uint64_t settled = 0;
    EXPECT_TRUE(test_support::eventually(
        [&] {
            settled = daemon.memory_reading("VmRSS");
            return settled <= idle + idle / 10;
        },
        std::chrono::seconds(10)))
        << "idle " << idle << " bytes, settled at " << settled;
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
}

TEST_F(HostileClientTest, ManyLongLinesAtOnceStayWithinOneBudgetAndALiveClientIsStillAnswered) {
    DaemonProcess daemon(socket_path(), data_dir(), memory_read_options());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
    const std::uint64_t idle = daemon.memory_reading("VmRSS");

    // Longer than any request may be once decoded, so each is read whole and then answered.
    const std::string line =
        R"({"type":"capture_set_paused","paused":false,"reason":")" + std::string(16 * 1024 * 1024 - 128, 'r') + "\"}";
    constexpr int kSenders = 64;
    std::vector<std::string> errors(kSenders);
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            auto client = daemon.connect();
            try {
                client.send(line + "\n");
            } catch (const std::exception&) {}  // refused while sending; the reply is there
            const auto reply = client.read_json();
            errors[i] = !reply ? "no reply" : (*reply)["error"].get<std::string>();
            finished.fetch_add(1);
        });
    }
    // A client with short requests is answered all along.
    int pings = 0;
    while (finished.load() < kSenders) {
        const auto pong = ping(daemon);
        ASSERT_TRUE(pong) << pings;
        ASSERT_EQ((*pong)["data"]["pong"], true) << *pong;
        ++pings;
    }
    for (auto& sender : senders) sender.join();
    EXPECT_GT(pings, 0);
    const std::uint64_t peak = daemon.memory_reading("VmHWM");
    // Within the budget of what the lines may hold at once (the sanitizers' own memory makes the
    // idle reading here; an optimised daemon idles far lower).
    EXPECT_LT(peak, idle + 128u * 1024 * 1024);
    std::cout << "idle " << idle / (1024 * 1024) << " MiB, peak " << peak / (1024 * 1024) << " MiB with " << kSenders
              << " lines of " << line.size() / (1024 * 1024) << " MiB at once\n";

    // The lines that did not fit are refused with a reply that says why; the others are read.
    const std::string refusal =
        "request line refused: long requests on other connections already hold the 128 MiB the daemon reads at "
        "once; send it again later";
    const std::string read = "invalid request: request too large: more than 4194304 bytes of text";
    const auto refused = std::count(errors.begin(), errors.end(), refusal);
    const auto answered =
        std::count_if(errors.begin(), errors.end(), [&](const auto& e) { return e.starts_with(read); });
    EXPECT_GT(answered, 0);
    EXPECT_EQ(refused + answered, kSenders) << ::testing::PrintToString(errors);
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
}

TEST_F(HostileClientTest, RequestsAreAnsweredWhenTheLogCannotBeWritten) {
    DaemonProcess daemon(socket_path(), data_dir(),
                         {.environment = {{"VANTOREL_CAPTURE_SHIM", (root_.path() / "no-helper").string()}},
                          .standard_error = "/dev/full"});
    ASSERT_TRUE(daemon.wait_until_listening());
    auto client = daemon.connect();
    const auto paused = client.call(R"({"type":"capture_set_paused","paused":true,"reason":"lunch"})");
    EXPECT_EQ(paused["data"]["capture_paused"], true) << paused;
    const auto started = client.call(R"({"type":"record_start"})");
    EXPECT_EQ(started["ok"], false) << started;  // no capture helper there; the failure is answered
    EXPECT_EQ(client.call(kPing)["ok"], true);
}

TEST_F(HostileClientTest, ClientTextInTheLogCannotForgeLinesOrFloodIt) {
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();
    const auto forged =
        client.call(R"({"type":"capture_set_paused","paused":true,"reason":"x\nrecord_start: session forged"})");
    ASSERT_EQ(forged["ok"], true) << forged;
    const std::size_t before = daemon.error_output().size();
    const auto flooded = client.call(R"({"type":"capture_set_paused","paused":false,"reason":")" +
                                     std::string(1024 * 1024, 'r') + "\"}");
    ASSERT_EQ(flooded["ok"], true);

    const std::string log = daemon.error_output();
    EXPECT_NE(log.find(R"(capture_set_paused: paused=true reason="x\nrecord_start: session forged")"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\nrecord_start: session forged"), std::string::npos) << log;
    EXPECT_LT(log.size() - before, 1024u) << log.substr(before, 400);
    EXPECT_NE(log.find("… (1048576 bytes)"), std::string::npos);
}

TEST_F(HostileClientTest, ConnectionsEndingInErrorCannotFloodTheLog) {
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    // Two kinds of failed connection taking turns, so that no line is a repeat of the one before.
    for (int round = 0; round < 100; ++round) {
        auto invalid = daemon.connect();
        invalid.send("{\"type\":\"\xff\"}\n");
        EXPECT_TRUE(invalid.at_end());
        auto gone = daemon.connect();
        gone.send(kPingLine);
    }
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
    const std::string log = daemon.error_output();
    EXPECT_LE(count_of(log, "client error: "), 20u) << log.substr(0, 2000);
    EXPECT_GE(count_of(log, "client error: stream did not contain valid UTF-8"), 1u);
}

TEST_F(HostileClientTest, AChattyCaptureHelperCannotFloodTheLog) {
    // A helper that writes 20 MB to its standard error, one long line among them.
    const auto helper = test_support::write_fake_capture_helper(root_.path(), R"sh(
echo '{"event":"ready","display_id":1,"width":64,"height":48}'
echo "capture-shim: started" >&2
head -c 1048576 /dev/zero | tr '\0' 'x' >&2; echo >&2
for i in $(seq 1 20000); do printf 'capture-shim: chatter %d %01000d\n' "$i" 0 >&2; done
touch "$dir/chattered"
while IFS= read -r line; do case "$line" in *'"stop"'*) break ;; esac; done
echo '{"event":"stopped"}'
)sh");
    DaemonProcess daemon(
        socket_path(), data_dir(),
        {.environment = {{"VANTOREL_CAPTURE_SHIM", helper.string()}, {"VANTOREL_CAPTURE_INTERVAL_SECONDS", "3600"}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();
    ASSERT_EQ(client.call(R"({"type":"record_start"})")["ok"], true);
    ASSERT_TRUE(
        test_support::eventually([&] { return fs::exists(root_.path() / "chattered"); }, std::chrono::seconds(60)));
    EXPECT_EQ(client.call(R"({"type":"record_stop"})")["ok"], true);
    const std::string log = daemon.error_output();
    EXPECT_LT(log.size(), 200u * 1024) << log.substr(0, 2000);
    EXPECT_NE(log.find("capture-shim: started"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("… (1048576 bytes)"), std::string::npos) << log.substr(0, 2000);
}

TEST_F(HostileClientTest, SavesKilledMidwayLeaveNoTemporaryFilesBehind) {
    fs::create_directories(data_dir());
    ::chmod(data_dir().c_str(), 0700);
    // What earlier builds left after a kill during a save.
    for (const auto* name : {".settings.json.0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.tmp",
                             ".settings.json.0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c.tmp"}) {
        std::ofstream(data_dir() / name) << "{}";
    }
    for (int round = 0; round < 5; ++round) {
        DaemonProcess daemon(socket_path(), data_dir());
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        auto client = daemon.connect();
        for (int save = 0; save < 20; ++save) {
            client.send(R"({"type":"update_settings","ui_language":")" + std::string(save % 2 ? "de" : "fr") + "\"}\n");
        }
        (void)client.read_line();  // at least one save has happened
        daemon.signal(SIGKILL);
        EXPECT_EQ(daemon.wait_for_exit().signal, SIGKILL);
    }
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto settings = daemon.connect().call(R"({"type":"settings"})");
    EXPECT_TRUE(settings["data"]["ui_language"] == "de" || settings["data"]["ui_language"] == "fr") << settings;
    for (const auto& name : names_in(data_dir())) {
        EXPECT_FALSE(name.starts_with(".settings.json.")) << name;
        if (name.starts_with("settings.json")) {
            EXPECT_TRUE(name == "settings.json" || name == "settings.json.tmp") << name;
        }
    }
    EXPECT_EQ(mode_of(data_dir() / "settings.json"), 0600);
}

TEST_F(HostileClientTest, ASecondDaemonOnTheSameDataDirectoryIsRefusedAndLeavesNoSocket) {
    DaemonProcess first(socket_path(), data_dir());
    ASSERT_TRUE(first.wait_until_listening()) << first.error_output();
    const fs::path other_socket = root_.path() / "run" / "other.sock";
    DaemonProcess second(other_socket, data_dir());
    EXPECT_EQ(second.wait_for_exit().code, 1);
    EXPECT_EQ(second.error_output(),
              "Error: another vantoreld is already using the data directory " + data_dir().string() + "\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(other_socket)));
    EXPECT_EQ(first.connect().call(kPing)["ok"], true);
}

TEST_F(HostileClientTest, SocketDirectoriesThatAreNotTheUsersOwnAreRefusedUntouched) {
    const fs::path shared = root_.path() / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    {
        DaemonProcess daemon(shared / "x.sock", data_dir());
        EXPECT_EQ(daemon.wait_for_exit().code, 1);
        EXPECT_EQ(daemon.error_output(), "Error: daemon socket directory " + shared.string() +
                                             " is shared with other users (mode 1777); refusing to use it\n");
        EXPECT_EQ(mode_of(shared), 01777);
        EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "x.sock")));
    }
    {
        DaemonProcess daemon("/", data_dir());
        EXPECT_EQ(daemon.wait_for_exit().code, 1);
        EXPECT_EQ(daemon.error_output(), "Error: daemon socket path has no parent directory\n");
    }
    if (::geteuid() != 0) return;  // only root can hand a directory to another user
    const fs::path foreign = root_.path() / "foreign";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    DaemonProcess daemon(foreign / "x.sock", data_dir());
    EXPECT_EQ(daemon.wait_for_exit().code, 1);
    EXPECT_EQ(daemon.error_output(), "Error: daemon socket directory " + foreign.string() +
                                         " is owned by uid 65534, not by this user; refusing to use it\n");
}

TEST_F(HostileClientTest, ARefusedStartCreatesNothingAndAnEmptyDataDirMeansTheDefault) {
    const fs::path target = root_.path() / "target";
    fs::create_directories(target);
    fs::create_symlink(target, root_.path() / "linked");
    {
        DaemonProcess daemon(socket_path(), root_.path() / "linked");
        EXPECT_EQ(daemon.wait_for_exit().code, 1);
        EXPECT_TRUE(fs::is_empty(target)) << names_in(target).front();
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
    }
    const fs::path cwd = root_.path() / "cwd";
    fs::create_directories(cwd);
    DaemonProcess daemon(socket_path(), "",
                         {.environment = {{"XDG_DATA_HOME", (root_.path() / "xdg").string()},
                                          {"HOME", (root_.path() / "home").string()}},
                          .working_directory = cwd});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(HostileClientTest, ARecordStartThatFailsLeavesNoSession) {
    DaemonProcess daemon(socket_path(), data_dir(),
                         {.environment = {{"VANTOREL_CAPTURE_SHIM", (root_.path() / "no-helper").string()}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    auto client = daemon.connect();
    EXPECT_EQ(client.call(R"({"type":"record_start"})")["ok"], false);
    const auto sessions = client.call(R"({"type":"sessions_list"})");
    EXPECT_EQ(sessions["data"], nlohmann::json::array()) << sessions;
    // The status says why nothing records, until the next start or stop.
    const auto status = client.call(R"({"type":"status"})")["data"];
    EXPECT_EQ(status["recording_state"], "failed") << status;
    EXPECT_TRUE(status.value("last_error", "").starts_with("recording could not start: ")) << status;
}

}  // namespace
}  // namespace vantorel::daemon
