// The real vantoreld, started in a private data directory with its own socket.
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "vantorel/daemon/testing/process_fixture.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"
#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/jpeg_fixture.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

namespace fs = std::filesystem;
using test_support::DaemonProcess;

using test_support::kPing;
using test_support::kPingLine;

bool exists_at_all(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

class VantoreldTest : public testing::DaemonProcessTest {
protected:
    fs::path staging() const { return data_dir() / "capture-staging"; }

    void put_staged_file(const std::string& name) {
        fs::create_directories(staging());
        std::ofstream(staging() / name) << "left behind";
    }
};

TEST_F(VantoreldTest, ServesRequestsAndStopsOnTheShutdownRequest) {
    put_staged_file("screen-0B6B0E1C.jpg");
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_NE(daemon.error_output().find("removed 1 stale capture staging file(s)\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);

    auto client = daemon.connect();
    EXPECT_EQ(client.call(kPing)["data"], nlohmann::json({{"pong", true}}));
    const auto status = client.call(R"({"type":"status"})");
    EXPECT_EQ(status["ok"], true) << status;
    EXPECT_EQ(status["data"]["recording_state"], "idle") << status;

    const auto stopping = daemon.connect().call(R"({"type":"shutdown"})");
    EXPECT_EQ(stopping["data"]["stopping"], true) << stopping;
    EXPECT_EQ(stopping["data"]["pid"], daemon.pid()) << stopping;
    const auto exit = daemon.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0) << daemon.error_output();
    EXPECT_FALSE(exists_at_all(socket_path()));
}

TEST_F(VantoreldTest, ClosesSessionsAnEarlierDaemonLeftOpenAndServesStoredArtifacts) {
    const std::string still = std::string("\xff\xd8 stored still \x00\r\n\xff\xd9", 20);
    std::string artifact_id;
    {
        // What a killed daemon leaves: a session without an end, in a vault under the keyring's key.
        keychain::LibsecretStore keyring;
        store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
        auto vault = store::Vault::open({.data_dir = data_dir()}, keys);
        ASSERT_TRUE(vault) << vault.error().text();
        ASSERT_TRUE((*vault)->moments().create_session(1'000));
        auto stored = (*vault)->artifacts().put(
            "image/jpeg", std::span(reinterpret_cast<const std::uint8_t*>(still.data()), still.size()));
        ASSERT_TRUE(stored);
        artifact_id = *stored;
    }
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_NE(daemon.error_output().find("closed 1 session(s) left open by an earlier daemon\n"), std::string::npos)
        << daemon.error_output();

    auto client = daemon.connect();
    client.send(R"({"type":"read_artifact","artifact_id":")" + artifact_id + "\"}\n");
    const auto header = client.read_json();
    ASSERT_TRUE(header);
    EXPECT_EQ((*header)["data"]["byte_length"], still.size()) << *header;
    EXPECT_EQ((*header)["data"]["content_type"], "image/jpeg");
    EXPECT_EQ(client.read_bytes(still.size()), still);
    const auto sessions = client.call(R"({"type":"sessions_list"})");
    ASSERT_EQ(sessions["data"].size(), 1u) << sessions;
    EXPECT_TRUE(sessions["data"][0]["ended_at_ms"].is_number()) << sessions;
}

TEST_F(VantoreldTest, TerminationAndInterruptSignalsShutDownCleanly) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        DaemonProcess daemon(socket_path(), data_dir());
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
        put_staged_file("screen-late.jpg");
        daemon.signal(signal_number);
        const auto exit = daemon.wait_for_exit();
        EXPECT_TRUE(exit.exited) << strsignal(signal_number) << " ended it with signal " << exit.signal;
        EXPECT_EQ(exit.code, 0) << daemon.error_output();
        EXPECT_FALSE(exists_at_all(socket_path())) << strsignal(signal_number);
        EXPECT_TRUE(fs::is_empty(staging())) << strsignal(signal_number);
    }
}

// The application's supervisor hands the daemon a pipe and keeps its other end; a kill of the
// application closes that end, and the daemon stops recording, closes its session and exits.
TEST_F(VantoreldTest, ADaemonWhoseApplicationEndsStopsRecordingAndExits) {
    int link[2];
    ASSERT_EQ(::pipe2(link, O_CLOEXEC), 0);
    auto options =
        DaemonProcess::Options{.environment = test_support::fake_recording_environment(
                                   root_.path() / "helper", test_support::solid_jpeg(64, 48, {0x20, 0x60, 0xC0})),
                               .supervisor_link = link[0]};
    DaemonProcess daemon(socket_path(), data_dir(), options);
    ::close(link[0]);
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const auto started = daemon.connect().call(R"({"type":"record_start"})");
    ASSERT_EQ(started["ok"], true) << started;
    ASSERT_TRUE(test_support::eventually([&] {
        return daemon.connect().call(R"({"type":"status"})")["data"]["recording_state"] == "recording";
    })) << daemon.error_output();

    const std::int64_t application_ended_ms = common::now_ms();
    ::close(link[1]);
    const auto exit = daemon.wait_for_exit();
    EXPECT_TRUE(exit.exited) << exit.signal;
    EXPECT_EQ(exit.code, 0) << daemon.error_output();
    EXPECT_NE(daemon.error_output().find("the application that started vantoreld has ended; shutting down\n"),
              std::string::npos)
        << daemon.error_output();
    EXPECT_FALSE(exists_at_all(socket_path()));

    // Started by hand, the next daemon finds the session closed by the one before.
    DaemonProcess next(socket_path(), data_dir());
    ASSERT_TRUE(next.wait_until_listening()) << next.error_output();
    EXPECT_EQ(next.error_output().find("left open by an earlier daemon"), std::string::npos) << next.error_output();
    const auto sessions = next.connect().call(R"({"type":"sessions_list"})");
    ASSERT_EQ(sessions["data"].size(), 1u) << sessions;
    EXPECT_GE(sessions["data"][0]["ended_at_ms"].get<std::int64_t>(), application_ended_ms) << sessions;
    RecordProperty("session_closed_after_ms",
                   std::to_string(sessions["data"][0]["ended_at_ms"].get<std::int64_t>() - application_ended_ms));
}

TEST_F(VantoreldTest, ALinkThatIsNoPipeIsRefused) {
    for (const std::string value : {"", "x", "2", "3"}) {
        DaemonProcess daemon(socket_path(), data_dir(), {.environment = {{"VANTOREL_SUPERVISOR_FD", value}}});
        EXPECT_EQ(daemon.wait_for_exit().code, 1) << value;
        EXPECT_EQ(daemon.error_output(),
                  "Error: VANTOREL_SUPERVISOR_FD does not name the read end of a pipe: " + value + "\n")
            << value;
    }
}

// A history clearing cut short leaves its range kept in the vault. The next daemon answers at
// once and finishes the clearing after it listens; until then no read shows anything of the
// range (here the clearing is held after its first lot). Killed meanwhile, the daemon leaves it
// kept, and the next one finishes it: the range's moments, their text and their files are gone.
TEST_F(VantoreldTest, AnInterruptedClearingIsFinishedWhileTheDaemonAnswersAndShowsNothingOfItsRange) {
    constexpr std::int64_t kFromMs = 1'000'000;
    constexpr int kInRange = 300;  // more than one lot
    std::vector<std::string> cleared;
    std::vector<std::string> cleared_files;
    std::string kept;
    {
        const auto vault = test_support::open_keyring_vault(data_dir());
        auto session = vault->moments().create_session(kFromMs);
        ASSERT_TRUE(session);
        const auto still = test_support::solid_jpeg(16, 16, {40, 90, 200});
        const auto add = [&](std::int64_t at_ms, const std::string& word) {
            auto moment = vault->moments().insert(session->id, at_ms, "image/jpeg", still);
            if (!moment) throw std::runtime_error(moment.error().text());
            auto text = vault->search_index().insert_text_evidence({.session_id = session->id,
                                                                    .moment_id = moment->id,
                                                                    .source = "ocr",
                                                                    .text = word + " ledger",
                                                                    .started_at_ms = at_ms,
                                                                    .model_version = "test"});
            if (!text) throw std::runtime_error(text.error().text());
            return *moment;
        };
        for (int i = 0; i < kInRange; ++i) {
            const auto moment = add(kFromMs + i * 1'000, "quillwort");
            cleared.push_back(moment.id);
            cleared_files.push_back(*moment.image_artifact_id);
        }
        kept = add(kFromMs + 3'600'000, "harbour").id;
        ASSERT_TRUE(vault->moments().end_session(session->id, kFromMs + 3'600'000));
    }
    const std::int64_t to_ms = kFromMs + (kInRange - 1) * 1'000;
    const auto sql = [&](const std::string& statement) {
        store::Database db = test_support::open_keyring_vault_database(data_dir());
        return test_support::query_int(db, statement);
    };
    // What a clearing killed before its first lot leaves.
    {
        store::Database db = test_support::open_keyring_vault_database(data_dir());
        ASSERT_TRUE(db.exec(("INSERT INTO vault_meta (key, value_int) VALUES ('history_clearing_from_ms:" +
                             std::to_string(kFromMs) + "', " + std::to_string(to_ms) + ")")
                                .c_str()));
    }
    const std::string in_range = "SELECT COUNT(*) FROM moments WHERE captured_at_ms BETWEEN " +
                                 std::to_string(kFromMs) + " AND " + std::to_string(to_ms);
    const std::string noted = "SELECT COUNT(*) FROM vault_meta WHERE key LIKE 'history_clearing%'";
    const std::map<std::string, std::string> packer_off{{"VANTOREL_GOP_TEST_DELAY_MS", "3600000"}};
    const auto shows_nothing_of_the_range = [&](DaemonProcess& daemon) {
        auto client = daemon.connect();
        EXPECT_EQ(client.call(R"({"type":"status"})")["ok"], true);
        const auto timeline = daemon.connect().call(R"({"type":"timeline_list"})");
        ASSERT_EQ(timeline["data"].size(), 1u) << timeline;
        EXPECT_EQ(timeline["data"][0]["id"], kept);
        const auto hits = daemon.connect().call(R"({"type":"search","query":"quillwort ledger","limit":50})");
        EXPECT_EQ(hits["ok"], true) << hits;
        EXPECT_EQ(hits["data"].size(), 0u) << hits;
        const auto harbour = daemon.connect().call(R"({"type":"search","query":"harbour","limit":50})");
        EXPECT_EQ(harbour["data"].size(), 1u) << harbour;
        const std::string& last = cleared.back();
        EXPECT_EQ(daemon.connect().call(R"({"type":"moment_get","moment_id":")" + last + "\"}")["ok"], false);
        for (const std::string& request :
             {R"({"type":"read_thumbnail","moment_id":")" + last + "\"}",
              R"({"type":"read_artifact","artifact_id":")" + cleared_files.back() + "\"}"}) {
            SCOPED_TRACE(request);
            auto reader = daemon.connect();
            reader.send(request + "\n");
            const auto header = reader.read_json();
            ASSERT_TRUE(header);
            EXPECT_EQ((*header)["ok"], false) << *header;
        }
    };
    const test_support::TempDir gate_dir;
    const fs::path gate = gate_dir.path() / "go-on";
    {
        auto environment = packer_off;
        environment["VANTOREL_CLEARING_TEST_GATE"] = gate.string();
        DaemonProcess daemon(socket_path(), data_dir(), {.environment = environment});
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        // Held after its first lot: part of the range is still in the vault.
        ASSERT_TRUE(test_support::eventually([&] { return sql(in_range) == kInRange - 256; })) << sql(in_range);
        shows_nothing_of_the_range(daemon);
        EXPECT_EQ(sql(noted), 1);
        daemon.signal(SIGKILL);
        (void)daemon.wait_for_exit();
    }
    EXPECT_EQ(sql(in_range), kInRange - 256);
    EXPECT_EQ(sql(noted), 1);

    DaemonProcess daemon(socket_path(), data_dir(), {.environment = packer_off});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    shows_nothing_of_the_range(daemon);
    ASSERT_TRUE(test_support::eventually([&] { return sql(noted) == 0; }, std::chrono::seconds(60)))
        << daemon.error_output();
    EXPECT_EQ(sql(in_range), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM text_evidence WHERE text LIKE 'quillwort%'"), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM evidence_fts WHERE evidence_fts MATCH 'quillwort'"), 0);
    // Files whose rows the killed daemon had taken go with the next start's artifact upkeep.
    EXPECT_TRUE(test_support::eventually([&] {
        return std::ranges::none_of(cleared_files, [&](const std::string& file) {
            return fs::exists(data_dir() / "artifacts" / (file + ".vnv1"));
        });
    }));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM artifacts"), 1);
    shows_nothing_of_the_range(daemon);
    EXPECT_NE(daemon.error_output().find("finished an interrupted history clearing: 44 moment(s) removed"),
              std::string::npos)
        << daemon.error_output();
}

TEST_F(VantoreldTest, ServesOnlyTheOwnerOfTheSocketDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    DaemonProcess daemon(socket_path(), data_dir());
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    // Open the path to everyone, so that only the peer check stands between them and the daemon.
    for (const auto& dir : {root_.path(), socket_path().parent_path()}) ::chmod(dir.c_str(), 0711);
    ::chmod(socket_path().c_str(), 0666);
    EXPECT_EQ(test_support::ping_as_user(socket_path(), 65534), test_support::ForeignPeerOutcome::Refused);
    EXPECT_NE(daemon.error_output().find("refused a connection from uid 65534\n"), std::string::npos);
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
}

TEST_F(VantoreldTest, ADaemonNobodyTalkedToExitsCleanlyOnTermination) {
    // Repeated: the exit raced the keyring library's threads and crashed now and then.
    for (int run = 0; run < 4; ++run) {
        DaemonProcess daemon(socket_path(), data_dir());
        ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
        daemon.signal(SIGTERM);
        const auto exit = daemon.wait_for_exit();
        EXPECT_TRUE(exit.exited) << "run " << run << " ended with signal " << exit.signal;
        EXPECT_EQ(exit.code, 0) << daemon.error_output();
    }
}

TEST_F(VantoreldTest, ASecondDaemonOnTheSamePathIsRefused) {
    DaemonProcess first(socket_path(), data_dir());
    ASSERT_TRUE(first.wait_until_listening()) << first.error_output();
    DaemonProcess second(socket_path(), root_.path() / "other-data");
    const auto exit = second.wait_for_exit();
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(second.error_output(),
              "Error: another vantoreld is already listening on " + socket_path().string() + "\n");
    EXPECT_EQ(first.connect().call(kPing)["ok"], true);
}

TEST_F(VantoreldTest, RefusesAPathThatIsNotASocket) {
    fs::create_directories(socket_path().parent_path());
    std::ofstream(socket_path()) << "not a socket";
    DaemonProcess daemon(socket_path(), data_dir());
    EXPECT_EQ(daemon.wait_for_exit().code, 1);
    EXPECT_EQ(daemon.error_output(),
              "Error: " + socket_path().string() + " exists and is not a socket; refusing to replace it\n");
    EXPECT_TRUE(fs::is_regular_file(socket_path()));
}

TEST_F(VantoreldTest, AVaultThatCannotOpenIsFatalAndItsStaleSocketIsReplacedLater) {
    fs::create_directories(data_dir());
    std::ofstream(data_dir() / "vantorel.sqlite3") << std::string(8192, 'x');
    {
        DaemonProcess broken(socket_path(), data_dir());
        EXPECT_EQ(broken.wait_for_exit().code, 1);
        const std::string output = broken.error_output();
        EXPECT_TRUE(output.starts_with("Error: ") || output.find("\nError: ") != std::string::npos) << output;
        // A start that fails after binding removes its socket on the way out.
        EXPECT_FALSE(exists_at_all(socket_path()));
    }
    DaemonProcess daemon(socket_path(), root_.path() / "fresh-data");
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    EXPECT_EQ(daemon.connect().call(kPing)["ok"], true);
}

// What an earlier run under a loose file-creation mask left: the data directory, the models
// folder and a model pack open to everyone. The daemon, itself under that mask, closes them and
// says so once; what else the models folder holds is not its own and is left as it was.
TEST_F(VantoreldTest, OpensWithEverythingItOwnsClosedToOthersWhateverTheMask) {
    const test_support::ScopedUmask mask(0);
    const fs::path models = root_.path() / "models";
    const fs::path pack = models / "Qwen3-ASR-1.7B";
    const fs::path other = models / "notes.txt";
    for (const fs::path& folder : {data_dir(), data_dir() / "artifacts", models, pack}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
    }
    for (const fs::path& file : {data_dir() / "settings.json", data_dir() / "vantoreld.lock", pack / "config.json"}) {
        test_support::write_file(file, file == data_dir() / "settings.json" ? "{}" : "");
        ::chmod(file.c_str(), 0666);
    }
    test_support::write_file(other, "");
    ::chmod(other.c_str(), 0666);
    DaemonProcess daemon(socket_path(), data_dir(), {.environment = {{"VANTOREL_MODEL_DIR", models.string()}}});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();

    std::vector<fs::path> owned{data_dir(), models, pack};
    for (const fs::path& top : {data_dir(), pack}) {
        for (const auto& entry : fs::recursive_directory_iterator(top)) owned.push_back(entry.path());
    }
    for (const fs::path& path : owned) EXPECT_EQ(test_support::mode_of(path) & 077, 0u) << path;
    EXPECT_EQ(test_support::mode_of(other), 0666u);
    const std::string said = daemon.error_output();
    const auto line = said.find("made owner-only what was open to others: ");
    ASSERT_NE(line, std::string::npos) << said;
    EXPECT_EQ(said.find("made owner-only", line + 1), std::string::npos) << said;
    for (const fs::path& opened : {data_dir(), data_dir() / "vantoreld.lock", models, pack / "config.json"}) {
        EXPECT_NE(said.find(opened.string() + " (was 0"), std::string::npos) << opened << "\n" << said;
    }
}

// A flood of connections past the open-file limit: the daemon stops accepting while it is
// that close to the limit, keeping descriptors for its own files (and for the sanitized build's
// checks, which end the process when they cannot open one), and accepts again once the flood is gone.
TEST_F(VantoreldTest, RunningOutOfFileDescriptorsDoesNotEndTheDaemon) {
    DaemonProcess daemon(socket_path(), data_dir(), {.open_file_limit = 64});
    ASSERT_TRUE(daemon.wait_until_listening()) << daemon.error_output();
    const std::string stopped = "stopped accepting connections with ";
    {
        std::vector<test_support::Client> flood;
        for (int i = 0; i < 120; ++i) flood.push_back(daemon.connect());
        EXPECT_TRUE(test_support::eventually([&] { return daemon.error_output().contains(stopped); }))
            << daemon.error_output();
    }
    std::optional<nlohmann::json> pong;
    ASSERT_TRUE(test_support::eventually([&] {
        auto client = daemon.connect();
        if (!client.connected()) return false;
        client.send(kPingLine);
        pong = client.read_json();
        return pong.has_value();
    })) << daemon.error_output();
    EXPECT_EQ((*pong)["ok"], true);
    EXPECT_NE(daemon.error_output().find("resumed accepting connections\n"), std::string::npos);
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit().code, 0) << daemon.error_output();
}

}  // namespace
}  // namespace vantorel::daemon
