// The built client against the real vantoreld: it finds the socket the installing application
// recorded, prints the reply's data as JSON, writes raw-byte replies to a private file, fails with
// the daemon's own error text, says the daemon went away when it stops with a request in hand,
// and says what to ask for instead when a timeline is longer than one reply it reads. A stand-in daemon gives the slow
// reply the real one gives only over a long history.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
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

// The client run in `folder` when one is given, as a user runs it from a shell there, with `input`
// on its standard input.
Run runClient(const std::vector<std::string>& arguments, const std::optional<fs::path>& folder = std::nullopt,
              std::string_view input = {}) {
    const auto program = (test_support::binary_dir() / "bin" / "vantorel").string();
    std::vector<std::string> inFolder{"-c", R"(cd "$0" && exec "$@")", folder ? folder->string() : "", program};
    inFolder.insert(inFolder.end(), arguments.begin(), arguments.end());
    ChildProcess client(folder ? fs::path("/bin/sh") : fs::path(program), folder ? inFolder : arguments);
    if (!input.empty()) client.write(input);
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
        daemon_.emplace(socket(), root_.path() / "data", DaemonProcess::Options{.environment = keyring_.environment()});
        ASSERT_TRUE(daemon_->wait_until_listening()) << daemon_->error_output();
    }
    // Where a development build's socket would be: nothing the client could guess by itself.
    fs::path socket() const { return root_.path() / "cache" / "DevSockets" / "0123456789abcdef.sock"; }

    test_support::PrivateKeyringAccount keyring_account_;
    // The API key the client stores is the daemon's one item of a fixed name.
    test_support::PrivateKeyring keyring_;
    TempDir root_;
    const std::string config_ = (root_.path() / "config").string();
    const ScopedEnvironment environment_{{"XDG_CONFIG_HOME", config_.c_str()}, {"VANTOREL_SOCKET", nullptr}};
    std::optional<DaemonProcess> daemon_;
};

TEST_F(InstalledCliTest, ReachesTheDaemonTheApplicationRecordedAndReportsItsErrors) {
    // The client reads this process's variables, which it inherits.
    const auto record = encodeLocations({socket().string(), root_.path() / "data", root_.path() / "logs"});
    ASSERT_TRUE(record) << record.error();
    ASSERT_TRUE(writeLocationsRecord(*record, common::Locations::of(common::Environment::of_this_process())));

    // The status in a sentence, and its data with --json.
    const auto status = runClient({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out,
              "Vantorel is not recording: nothing has started a recording since vantoreld started. The Vantorel "
              "application starts one once its setup is finished and its permissions are granted, unless you paused "
              "it.\n");
    const auto json = runClient({"status", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto data = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(data.is_object()) << json.out;
    EXPECT_EQ(data.value("recording_state", ""), "idle");
    ASSERT_EQ(runClient({"record_stop", "reason=lock"}).status, 0);
    ASSERT_EQ(runClient({"capture_set_paused", "paused=true", "reason=overlay"}).status, 0);
    EXPECT_EQ(runClient({"status"}).out,
              "Vantorel is not recording: nothing has started a recording since vantoreld started. The Vantorel "
              "application starts one once its setup is finished and its permissions are granted, unless you paused "
              "it.\n")
        << "a stop with nothing to stop is no suspension";

    for (const auto& words : {std::vector<std::string>{"search", "query=nothing", "limit=3"},
                              std::vector<std::string>{"search", "tangerine"}}) {
        const auto search = runClient(words);
        ASSERT_EQ(search.status, 0) << search.err;
        EXPECT_EQ(nlohmann::json::parse(search.out, nullptr, false), nlohmann::json::array()) << words.back();
    }

    // The daemon's refusal comes back as the client's error, with a failing status.
    const auto missing =
        runClient({"read_thumbnail", "moment_id=no-such-moment", "--output", (root_.path() / "still.jpg").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("vantorel: ")) << missing.err;
    EXPECT_FALSE(fs::exists(root_.path() / "still.jpg"));

    const auto unusable = runClient({"search"});
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(unusable.err, "vantorel: search needs query; it takes: search QUERY [limit=N] [from_ms=MS] [to_ms=MS]\n");
    const auto unknown = runClient({"statsu"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.starts_with("vantorel: unknown command `statsu`; the nearest is `status`.")) << unknown.err;

    const auto help = runClient({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  socket  " + socket().string() + "\n"), std::string::npos) << help.out;
    const auto program = test_support::binary_dir() / "bin" / "vantorel";
    EXPECT_NE(help.out.find("This program is installed at " + program.string() + ".\n"), std::string::npos) << help.out;
    const auto searchHelp = runClient({"search", "--help"});
    EXPECT_EQ(searchHelp.status, 0);
    EXPECT_TRUE(searchHelp.out.starts_with("usage: vantorel search QUERY [limit=N] [from_ms=MS] [to_ms=MS]\n"))
        << searchHelp.out;

    // A reply that cannot be written out (a full disk) is a failure, not a success with nothing.
    for (const char* request : {"status", "--help"}) {
        ChildProcess full("/bin/sh", {"-c", R"(exec "$0" "$1" > /dev/full)",
                                      (test_support::binary_dir() / "bin" / "vantorel").string(), request});
        full.close_stdin();
        EXPECT_EQ(full.read_stderr(), "vantorel: cannot write the reply to standard output\n") << request;
        EXPECT_EQ(full.wait().code, 1) << request;
    }
}

// Whether the process sits in poll(2), the client's wait for a reply; /proc tells the system call a
// blocked process is in.
bool waitingInPoll(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string(SYS_poll);
}

// The daemon stops with the request in hand: the client says it went away rather than only the
// socket's error.
TEST_F(InstalledCliTest, ARequestTheDaemonStopsWithSaysTheDaemonWentAway) {
    // Stopped, the daemon leaves the connection in its socket's queue, the request unread.
    daemon_->signal(SIGSTOP);
    ChildProcess client(test_support::binary_dir() / "bin" / "vantorel", {"status"},
                        std::vector{"VANTOREL_SOCKET=" + socket().string()});
    client.close_stdin();
    // Seen in poll twice apart: past the wait to send, which returns at once, in the wait to read.
    ASSERT_TRUE(test_support::eventually([&] {
        return test_support::holds_throughout([&] { return waitingInPoll(client.pid()); },
                                              std::chrono::milliseconds(200));
    }));
    daemon_->signal(SIGKILL);
    EXPECT_TRUE(daemon_->wait_for_exit().signal == SIGKILL);

    EXPECT_EQ(client.read_stderr(),
              "vantorel: vantoreld went away before it answered: it stopped, or was stopped, with the request in "
              "hand, so whether the request was carried out is not known (read: Connection reset by peer)\n");
    EXPECT_EQ(client.wait().code, 1);
}

// With no daemon on the socket the client says where it looked and what to do, for an envelope
// reply and a raw-byte one alike.
TEST(CliWithoutADaemon, SaysWhereItLookedAndHowToStartOne) {
    TempDir root;
    const std::string socket = (root.path() / "none.sock").string();
    const ScopedEnvironment environment{{"VANTOREL_SOCKET", socket.c_str()}};
    const std::string said =
        "vantorel: Could not reach vantoreld: connect: No such file or directory; nothing answers on " + socket +
        " (VANTOREL_SOCKET): start the Vantorel application, or name the socket of a running "
        "vantoreld with VANTOREL_SOCKET\n";
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"status"},
          std::vector<std::string>{"read_artifact", "artifact_id=a", "--output", (root.path() / "a").string()}}) {
        const auto run = runClient(request);
        EXPECT_EQ(run.status, 1) << request.front();
        EXPECT_EQ(run.err, said) << request.front();
    }
}

// The API key is taken from standard input: a blank line removes the stored key, while no input
// at all (a script that gives none) is refused and leaves the key as it was.
TEST_F(InstalledCliTest, TheApiKeyIsTheLineOnStandardInputAndNoInputChangesNothing) {
    const std::string path = socket().string();
    const ScopedEnvironment named{{"VANTOREL_SOCKET", path.c_str()}};
    const auto keySet = [] {
        const auto settings = runClient({"settings"});
        return nlohmann::json::parse(settings.out, nullptr, false).value("llm_api_key_set", false);
    };
    const auto stored = runClient({"update_settings", "llm_api_key=-"}, std::nullopt, "sk-test-key\n");
    ASSERT_EQ(stored.status, 0) << stored.err;
    ASSERT_TRUE(keySet());

    const auto none = runClient({"update_settings", "llm_api_key=-"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "vantorel: no llm_api_key on standard input\n");
    EXPECT_TRUE(keySet());

    const auto blank = runClient({"update_settings", "llm_api_key=-"}, std::nullopt, "\n");
    EXPECT_EQ(blank.status, 0) << blank.err;
    EXPECT_FALSE(keySet());
}

// The status says why a recording stopped or holds its stills, as the daemon tells it.
TEST(CliStatus, SaysWhyTheRecordingIsSuspendedOrItsStillsHeld) {
    test_support::PrivateKeyringAccount keyring;
    TempDir root;
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", root.path() / "data",
                         {.environment = test_support::fake_recording_environment(
                              root.path() / "helper", test_support::solid_jpeg(16, 16, {40, 90, 200}))});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const std::string socket = daemon.socket_path().string();
    const ScopedEnvironment environment{{"VANTOREL_SOCKET", socket.c_str()}};

    ASSERT_EQ(runClient({"record_start"}).status, 0);
    EXPECT_TRUE(runClient({"status"}).out.starts_with("Vantorel is recording"));
    ASSERT_EQ(runClient({"capture_set_paused", "paused=true", "reason=overlay"}).status, 0);
    EXPECT_TRUE(runClient({"status"}).out.ends_with(". Its stills are held while the Vantorel overlay is open.\n"));
    ASSERT_EQ(runClient({"record_stop", "reason=lock"}).status, 0);
    const std::string suspended =
        "Vantorel is suspended: the screen is locked. It records again once the screen is unlocked.\n";
    EXPECT_EQ(runClient({"status"}).out, suspended);
    ASSERT_EQ(runClient({"record_stop", "reason=menu"}).status, 0);
    EXPECT_EQ(runClient({"status"}).out, suspended) << "a stop with nothing to stop changed why";
}

// A raw-byte reply goes to the file named, a bare file name being one in the folder the client
// runs in, as the help's own example writes it; the file is the user's alone.
TEST(CliReadingRawBytes, WritesTheBytesToTheFileNamedEvenByABareName) {
    test_support::PrivateKeyringAccount keyring;
    TempDir root;
    const fs::path data = root.path() / "data";
    const auto jpeg = test_support::solid_jpeg(16, 16, {40, 90, 200});
    std::string artifact;
    {
        const auto vault = test_support::open_keyring_vault(data);
        auto stored = vault->artifacts().put("image/jpeg", jpeg);
        ASSERT_TRUE(stored) << stored.error().text();
        artifact = *stored;
    }
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", data);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const std::string socket = daemon.socket_path().string();
    const ScopedEnvironment environment{{"VANTOREL_SOCKET", socket.c_str()}};
    const fs::path folder = root.path() / "here";
    fs::create_directory(folder);

    for (const std::string& output : {std::string("still.jpg"), (folder / "named.jpg").string()}) {
        const auto read = runClient({"read_artifact", "artifact_id=" + artifact, "--output", output}, folder);
        ASSERT_EQ(read.status, 0) << output << ": " << read.err;
        const fs::path written = output.starts_with('/') ? fs::path(output) : folder / output;
        std::ifstream in(written, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, jpeg) << output;
        struct stat info {};
        ASSERT_EQ(::stat(written.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "a temporary file was left";
}

// A timeline longer than one reply carries (moments with a long screen text, as a year of
// recording has moments) is listed whole, a page at a time, as one listing would give it.
TEST(CliOverALongTimeline, ATimelineLongerThanOneReplyIsListedWholeAPageAtATime) {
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
    // Packing off: the packer would make the seed's still a frame of a segment between two of the
    // listings below, which then tell the same moment apart.
    DaemonProcess daemon(root.path() / "run" / "vantorel.sock", data,
                         DaemonProcess::Options{.environment = {{"VANTOREL_GOP_ARCHIVE", "0"}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const std::string socket = daemon.socket_path().string();
    const ScopedEnvironment environment{{"VANTOREL_SOCKET", socket.c_str()}};

    const auto whole = runClient({"timeline_list"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto listed = nlohmann::json::parse(whole.out, nullptr, false);
    ASSERT_TRUE(listed.is_array()) << whole.out.substr(0, 200);
    // The same moments in the same order as the listing without text, which one reply carries.
    const auto lean = runClient({"timeline_list", "without_text=true", "limit=100000"});
    ASSERT_EQ(lean.status, 0) << lean.err;
    const auto leanListed = nlohmann::json::parse(lean.out, nullptr, false);
    ASSERT_TRUE(leanListed.is_array());
    ASSERT_EQ(listed.size(), leanListed.size());
    EXPECT_GT(listed.size(), seed.count);
    std::size_t seeded = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ASSERT_EQ(listed[i].value("id", ""), leanListed[i].value("id", "")) << i;
        if (!listed[i].value("id", "").starts_with("seed-")) continue;
        ++seeded;
        ASSERT_GE(listed[i].value("ocr_text", "").size(), seed.text_bytes / 2) << i;
    }
    EXPECT_EQ(seeded, seed.count);
    // Written as the reply of one listing is: the same data, the same layout.
    const std::int64_t bound = seed.first_at_ms + 3 * seed.interval_ms;
    const auto few = runClient({"timeline_list", "before_ms=" + std::to_string(bound)});
    ASSERT_EQ(few.status, 0) << few.err;
    const auto before = std::find_if(listed.begin(), listed.end(), [&](const nlohmann::json& moment) {
        return moment.value("captured_at_ms", std::int64_t{0}) >= bound;
    });
    EXPECT_EQ(few.out, nlohmann::json(std::vector(listed.begin(), before)).dump(2) + "\n");

    // A limit is sent as it is, and the daemon refuses what one reply cannot carry.
    const auto limited = runClient({"timeline_list", "limit=1600"});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err,
              "vantorel: the timeline holds more moments than one reply can carry: ask for them a page at a time "
              "(timeline_list with limit and before_ms) or from a later time on (timeline_since with since_ms)\n");

    const std::int64_t last_ten = seed.first_at_ms + std::int64_t(seed.count - 10) * seed.interval_ms;
    const auto later = runClient({"timeline_since", "since_ms=" + std::to_string(last_ten)});
    ASSERT_EQ(later.status, 0) << later.err;
    const auto moments = nlohmann::json::parse(later.out, nullptr, false);
    ASSERT_TRUE(moments.is_array()) << later.out.substr(0, 200);
    EXPECT_EQ(moments.size(), 10u);
}

// A history clearing answers once its range is deleted, and an ask, a chat turn or a summary once
// the language model is done, which over a long history or with a slow model takes longer than
// the ordinary reply deadline: the client waits for them instead of calling them failures (and
// hanging up, which stops an ask's turn). Each stand-in daemon answers its one request late, past
// the deadline of the test build (1 s instead of 30 s), as an ordinary request shows.
TEST(CliAgainstASlowDaemon, RequestsAnsweredOnceTheirWorkIsDoneAreWaitedForPastTheOrdinaryDeadline) {
    const std::vector<std::vector<std::string>> requests = {
        {"clear_history", "scope=all"},
        {"ask", "question=what did I read"},
        {"chat_send", "message=hello"},
        {"summarize", "session_id=s"},
        {"slot_summarize", "at_ms=0"},
        {"slot_backfill", "days=1"},
        {"status"},
    };
    std::vector<std::unique_ptr<recall_client::testing::FakeDaemon>> daemons;
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (const auto& request : requests) {
        daemons.push_back(std::make_unique<recall_client::testing::FakeDaemon>([](int fd, const std::string&) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            recall_client::testing::write_bytes(fd, recall_client::testing::success_line({{"done", true}}));
        }));
        clients.push_back(
            std::make_unique<ChildProcess>(test_support::binary_dir() / "bin" / "vantorel-test-hooks", request,
                                           std::vector{"VANTOREL_SOCKET=" + daemons.back()->path(),
                                                       std::string("VANTOREL_CLI_TEST_REPLY_SECONDS=1")}));
        clients.back()->close_stdin();
    }
    std::vector<cli::Run> runs(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        runs[i].out = clients[i]->read_rest_of_stdout();
        runs[i].err = clients[i]->read_stderr();
        runs[i].status = clients[i]->wait().code;
    }
    const auto& ordinary = runs.back();
    EXPECT_EQ(ordinary.status, 1);
    EXPECT_EQ(ordinary.err, "vantorel: Could not reach vantoreld: daemon did not respond within 1s\n");
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        EXPECT_EQ(runs[i].status, 0) << requests[i].front() << ": " << runs[i].err;
        EXPECT_EQ(nlohmann::json::parse(runs[i].out, nullptr, false), nlohmann::json({{"done", true}}))
            << requests[i].front() << ": " << runs[i].out;
    }
}

}  // namespace
}  // namespace vantorel::cli
