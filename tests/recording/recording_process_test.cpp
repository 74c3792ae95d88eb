// Recording through the real programs on the test session's display: vantoreld starts the
// capture helper, which takes a still every second of a window showing known text; the stills
// become moments whose pictures decrypt and whose text the OCR worker reads and search finds.
// Then what must never happen: a still of an excluded application kept, a dead helper that
// still counts as recording, and a daemon killed while it records losing what it showed.
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/test_support/build_paths.hpp"
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/common/hex.hpp"
#include "vantorel/screen/display_connection.hpp"
#include "vantorel/store/core/keyed_database.hpp"
#include "vantorel/store/core/vault.hpp"
#include "vantorel/store/core/vault_keys.hpp"
#include "vantorel/test_support/browser_process.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/vault_fixture.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::DaemonProcess;
using test_support::eventually;

constexpr std::string_view kWindowText = "Harmonica zebra 4711";
constexpr std::string_view kWindowApplication = "vantorel-recording-test";
// Kills of the daemon while it records; each round restarts it and checks the vault.
constexpr int kCrashRounds = 12;

bool has_desktop() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// The window of known text, shown and focused for as long as the object lives.
class TextWindow {
public:
    TextWindow()
        : window_(vantorel::test_support::binary_dir() / "tests" / "vantorel-text-window",
                  {std::string(kWindowApplication), std::string(kWindowText)}) {
        ready_ = window_.read_line(std::chrono::seconds(30)) == "ready";
    }
    ~TextWindow() {
        ::kill(window_.pid(), SIGTERM);
        (void)window_.wait();
    }
    [[nodiscard]] bool ready() const { return ready_; }

private:
    test_support::ChildProcess window_;
    bool ready_ = false;
};

// The processes `pid` started that still run.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

std::optional<pid_t> helper_of(pid_t daemon) {
    for (const pid_t child : children_of(daemon)) {
        std::ifstream comm(fs::path("/proc") / std::to_string(child) / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("VantorelCapture")) return child;
    }
    return std::nullopt;
}

bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

class RecordingProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_desktop()) GTEST_SKIP() << "needs scripts/test-session";
    }

    fs::path socket_path() const { return root_.path() / "run" / "vantorel.sock"; }
    fs::path data_dir() const { return root_.path() / "data"; }
    fs::path staging() const { return data_dir() / "capture-staging"; }

    std::unique_ptr<DaemonProcess> start_daemon() {
        DaemonProcess::Options options;
        options.environment = {{"VANTOREL_CAPTURE_INTERVAL_SECONDS", "1"}};
        auto daemon = std::make_unique<DaemonProcess>(socket_path(), data_dir(), options);
        if (!daemon->wait_until_listening()) ADD_FAILURE() << daemon->error_output();
        return daemon;
    }

    static json call(DaemonProcess& daemon, const std::string& request) { return daemon.connect().call(request); }

    static std::string record_start(DaemonProcess& daemon) {
        const auto started = call(daemon, R"({"type":"record_start"})");
        EXPECT_EQ(started["ok"], true) << started << daemon.error_output();
        return started["data"]["session"].value("id", std::string());
    }

    static json moments_of(DaemonProcess& daemon, const std::string& session_id) {
        const auto window =
            call(daemon,
                 json{{"type", "recall_window"}, {"session_id", session_id}, {"center_ms", 0}, {"limit", 500}}.dump());
        return window["data"].is_array() ? window["data"] : json::array();
    }

    static std::set<std::string> staged_files(const fs::path& dir) {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) names.insert(entry.path().filename());
        return names;
    }

    test_support::PrivateKeyringAccount keyring_account_;
    test_support::TempDir root_;
};

TEST_F(RecordingProcessTest, RecordsWhatTheScreenShows) {
    const TextWindow window;
    ASSERT_TRUE(window.ready());
    auto daemon = start_daemon();
    const std::string session = record_start(*daemon);

    ASSERT_TRUE(eventually([&] { return moments_of(*daemon, session).size() >= 3; }, std::chrono::seconds(60)))
        << daemon->error_output();
    EXPECT_EQ(call(*daemon, R"({"type":"status"})")["data"]["recording_state"], "recording");
    // The real worker's text, through the index.
    ASSERT_TRUE(eventually(
        [&] {
            const auto hits = call(*daemon, R"({"type":"search","query":"harmonica","limit":5})");
            return hits["data"].is_array() && !hits["data"].empty();
        },
        std::chrono::seconds(90)))
        << daemon->error_output();

    const json moments = moments_of(*daemon, session);
    const std::string moment_id = moments[0]["id"];
    EXPECT_EQ(moments[0]["application_name"].is_string() || moments[0]["application_name"].is_null(), true);
    auto client = daemon->connect();
    client.send(json{{"type", "read_thumbnail"}, {"moment_id", moment_id}}.dump() + "\n");
    const auto header = client.read_json();
    ASSERT_TRUE(header && (*header)["ok"] == true) << (header ? header->dump() : "no reply");
    const std::string thumbnail = client.read_bytes((*header)["data"]["byte_length"].get<std::size_t>());
    ASSERT_GE(thumbnail.size(), 2u);
    EXPECT_EQ(thumbnail.substr(0, 2), "\xff\xd8");

    const auto stopped = call(*daemon, R"({"type":"record_stop"})");
    EXPECT_EQ(stopped["data"]["session_id"], session) << stopped;
    EXPECT_TRUE(eventually([&] { return staged_files(staging()).empty(); }, std::chrono::seconds(90)))
        << ::testing::PrintToString(staged_files(staging()));

    // An excluded application: its stills come and go, none is kept.
    const std::string application = moments[0].value("bundle_identifier", std::string());
    ASSERT_FALSE(application.empty()) << moments[0];
    const auto excluded =
        call(*daemon, json{{"type", "update_settings"}, {"excluded_bundle_ids", {application}}}.dump());
    ASSERT_EQ(excluded["ok"], true) << excluded;
    const std::string log_before = daemon->error_output();
    const std::string second = record_start(*daemon);
    ASSERT_NE(second, session);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string log = daemon->error_output();
            std::size_t snapshots = 0;
            for (auto at = log.find("deleted a still of an excluded application", log_before.size());
                 at != std::string::npos; at = log.find("deleted a still of an excluded application", at + 1)) {
                ++snapshots;
            }
            return snapshots >= 3;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(call(*daemon, R"({"type":"record_stop"})")["ok"], true);
    EXPECT_TRUE(moments_of(*daemon, second).empty()) << moments_of(*daemon, second);
    EXPECT_TRUE(eventually([&] { return staged_files(staging()).empty(); }, std::chrono::seconds(90)));

    (void)call(*daemon, R"({"type":"shutdown"})");
    const auto exit = daemon->wait_for_exit();
    EXPECT_TRUE(exit.exited && exit.code == 0) << daemon->error_output();
}

// A Chromium incognito window left open behind a small window tells what it is only through its
// accessibility tree: every still blacks it out, so none of its words can be found, while the
// words of a regular window beside it are.
TEST_F(RecordingProcessTest, AnIncognitoWindowBehindTheFrontWindowIsNeverSearchable) {
    auto display = screen::DisplayConnection::open(test_support::session_display());
    ASSERT_TRUE(display) << display.error().message;
    ASSERT_TRUE(test_support::switch_desktop_accessibility_on());
    const auto page = [](std::string_view words) {
        return "data:text/html,<p style='font:40px sans-serif;margin:60px'>" + std::string(words) + "</p>";
    };
    const test_support::TempDir profiles;
    using test_support::Browser;
    const auto regular =
        test_support::start_browser({Browser::Chromium, false, page("Quokka marmalade")}, profiles.path() / "regular");
    const auto incognito =
        test_support::start_browser({Browser::Chromium, true, page("Walrus tangerine")}, profiles.path() / "incognito");
    ASSERT_TRUE(test_support::place_browser_window(*display, regular->pid(), {0, 0, 600, 500}));
    ASSERT_TRUE(test_support::place_browser_window(*display, incognito->pid(), {640, 0, 600, 500}));
    const test_support::WindowProcess front(1100, 650, 150, 100, 0x0000C0, "vantorel-front");

    auto daemon = start_daemon();
    const std::string session = record_start(*daemon);
    const auto hits_for = [&](std::string_view word) {
        const auto hits = call(*daemon, json{{"type", "search"}, {"query", word}, {"limit", 5}}.dump());
        return hits["data"].is_array() ? hits["data"].size() : 0;
    };
    // The regular window's words came through the OCR worker and the index, and the incognito
    // window was in several stills by then (the first still's words can be found before a third).
    ASSERT_TRUE(eventually([&] { return hits_for("quokka") > 0 && moments_of(*daemon, session).size() >= 3; },
                           std::chrono::seconds(120)))
        << daemon->error_output();
    EXPECT_EQ(call(*daemon, R"({"type":"record_stop"})")["ok"], true);
    EXPECT_TRUE(eventually([&] { return staged_files(staging()).empty(); }, std::chrono::seconds(90)));
    EXPECT_GE(moments_of(*daemon, session).size(), 3u);
    EXPECT_EQ(hits_for("walrus"), 0u);
    EXPECT_EQ(hits_for("tangerine"), 0u);

    (void)call(*daemon, R"({"type":"shutdown"})");
    const auto exit = daemon->wait_for_exit();
    EXPECT_TRUE(exit.exited && exit.code == 0) << daemon->error_output();
}

TEST_F(RecordingProcessTest, AKilledHelperEndsTheRecordingVisibly) {
    const TextWindow window;
    ASSERT_TRUE(window.ready());
    auto daemon = start_daemon();
    const std::string session = record_start(*daemon);
    std::optional<pid_t> helper;
    ASSERT_TRUE(eventually([&] { return (helper = helper_of(daemon->pid())).has_value(); }));
    ASSERT_EQ(::kill(*helper, SIGKILL), 0);

    json status;
    ASSERT_TRUE(eventually(
        [&] {
            status = call(*daemon, R"({"type":"status"})")["data"];
            return status["recording_state"] == "failed";
        },
        std::chrono::seconds(20)))
        << daemon->error_output();
    // The ticker's request or the end of the helper's events, whichever notices first, says why.
    EXPECT_TRUE(status.value("last_error", "").starts_with("recording stopped: ")) << status;
    // The vault closes the session right after the recording state is cleared.
    json sessions;
    EXPECT_TRUE(eventually([&] {
        sessions = call(*daemon, R"({"type":"sessions_list"})");
        return sessions["data"].size() == 1 && sessions["data"][0]["ended_at_ms"].is_number();
    })) << sessions;

    const std::string next = record_start(*daemon);
    EXPECT_NE(next, session);
    EXPECT_TRUE(eventually([&] { return !moments_of(*daemon, next).empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(call(*daemon, R"({"type":"record_stop"})")["ok"], true);
}

// Killed at random moments while it records, the daemon loses nothing it had shown, and its
// vault, staging directory and artifact files stay consistent.
TEST_F(RecordingProcessTest, SurvivesBeingKilledWhileRecording) {
    const TextWindow window;
    ASSERT_TRUE(window.ready());
    std::mt19937 random(20261217);
    std::set<std::string> shown;
    for (int round = 0; round < kCrashRounds; ++round) {
        auto daemon = start_daemon();
        const json sessions = call(*daemon, R"({"type":"sessions_list"})");
        for (const auto& session : sessions["data"]) {
            for (const auto& moment : moments_of(*daemon, session["id"])) shown.erase(moment["id"].get<std::string>());
        }
        EXPECT_TRUE(shown.empty()) << "round " << round << " lost " << shown.size() << " moment(s)";
        const std::string session = record_start(*daemon);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random)));
        for (const auto& moment : moments_of(*daemon, session)) shown.insert(moment["id"].get<std::string>());
        const auto helper = helper_of(daemon->pid());
        daemon->signal(SIGKILL);
        (void)daemon->wait_for_exit();
        // The orphaned helper ends at the end of its input; wait, so it writes nothing into
        // the next daemon's staging directory.
        if (helper) {
            ASSERT_TRUE(eventually([&] { return process_gone(*helper); }, std::chrono::seconds(20)));
        }
    }

    auto daemon = start_daemon();
    EXPECT_TRUE(staged_files(staging()).empty());
    const json sessions = call(*daemon, R"({"type":"sessions_list"})");
    for (const auto& session : sessions["data"]) {
        EXPECT_TRUE(session["ended_at_ms"].is_number()) << session;
        for (const auto& moment : moments_of(*daemon, session["id"])) shown.erase(moment["id"].get<std::string>());
    }
    EXPECT_TRUE(shown.empty()) << shown.size() << " moment(s) lost";
    (void)call(*daemon, R"({"type":"shutdown"})");
    EXPECT_EQ(daemon->wait_for_exit().code, 0) << daemon->error_output();

    keychain::LibsecretStore keyring;

    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto key = keys.load();
    ASSERT_TRUE(key && *key);
    {
        auto db = store::open_keyed_database(data_dir() / "vantorel.sqlite3",
                                             store::derive_database_key((**key).span()).span());
        ASSERT_TRUE(db) << db.error().text();
        auto check = db->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check && *check->step());
        EXPECT_EQ(check->text(0), "ok");
    }
    auto vault = store::Vault::open({.data_dir = data_dir()}, keys);
    ASSERT_TRUE(vault) << vault.error().text();
    ASSERT_TRUE((*vault)->run_artifact_maintenance());
    std::set<std::string> rows;
    {
        auto db = store::open_keyed_database(data_dir() / "vantorel.sqlite3",
                                             store::derive_database_key((**key).span()).span());
        ASSERT_TRUE(db);
        auto ids = db->prepare("SELECT id FROM artifacts");
        ASSERT_TRUE(ids);
        while (*ids->step()) rows.insert(ids->text(0));
    }
    for (const auto& entry : fs::directory_iterator(data_dir() / "artifacts")) {
        EXPECT_TRUE(rows.contains(entry.path().stem().string())) << entry.path();
    }
}

// Every file under `roots` that holds one of `needles` (each compared as bytes, the texts also
// without regard to case), with the needle found.
std::vector<std::string> files_holding(const std::vector<fs::path>& roots, const std::vector<std::string>& needles) {
    const auto lowered = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::string> found;
    for (const fs::path& root : roots) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error)) continue;
            std::ifstream file(it->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const std::string folded = lowered(bytes);
            for (const std::string& needle : needles) {
                if (bytes.contains(needle) || folded.contains(lowered(needle))) {
                    found.push_back(it->path().string() + " holds " + needle);
                }
            }
        }
    }
    return found;
}

// Read from outside: what the screen showed is nowhere in the clear, not in the daemon's files,
// the session's folders or its log, and the vault's key only in the keyring. Once history is
// cleared, the vault's own pages (read under that key after the daemon has ended) hold no word of
// it, and no still or audio file is left.
TEST_F(RecordingProcessTest, NothingShownLeaksAndClearedHistoryIsGone) {
    const TextWindow window;
    ASSERT_TRUE(window.ready());
    auto daemon = start_daemon();
    const std::string session = record_start(*daemon);
    ASSERT_TRUE(eventually(
        [&] {
            const auto hits = call(*daemon, R"({"type":"search","query":"harmonica","limit":5})");
            return hits["data"].is_array() && !hits["data"].empty() && moments_of(*daemon, session).size() >= 3;
        },
        std::chrono::seconds(90)))
        << daemon->error_output();
    keychain::LibsecretStore keyring;
    store::LinuxKeychainProvider keys(keyring, common::Environment::of_this_process());
    auto key = keys.load();
    ASSERT_TRUE(key && *key);
    const auto database_key = store::derive_database_key((**key).span());
    const std::vector<std::string> secrets{std::string(kWindowText.substr(0, 9)), "zebra 4711",
                                           common::hex_encode((**key).span()), common::hex_encode(database_key.span()),
                                           std::string(reinterpret_cast<const char*>((**key).span().data()), 32)};
    // The daemon and what it started: the helper, the workers.
    for (const pid_t pid : [&] {
             auto processes = children_of(daemon->pid());
             processes.push_back(daemon->pid());
             return processes;
         }()) {
        const fs::path proc = fs::path("/proc") / std::to_string(pid);
        EXPECT_EQ(files_holding({proc / "cmdline", proc / "environ"}, secrets), std::vector<std::string>{});
        // A crash of any of them writes no core file, whatever limit the session had.
        std::ifstream limits(proc / "limits");
        std::string line;
        while (std::getline(limits, line) && !line.starts_with("Max core file size")) {}
        std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
        std::string soft;
        std::string hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft + " " + hard, "0 0") << proc;
    }
    EXPECT_EQ(call(*daemon, R"({"type":"record_stop"})")["ok"], true);
    EXPECT_TRUE(eventually([&] { return staged_files(staging()).empty(); }, std::chrono::seconds(90)));
    {
        auto db = store::open_keyed_database(data_dir() / "vantorel.sqlite3", database_key.span());
        ASSERT_TRUE(db) << db.error().text();
        EXPECT_TRUE(eventually([&] { return test_support::query_int(*db, "SELECT COUNT(*) FROM audio_segments") > 0; },
                               std::chrono::seconds(30)))
            << "no audio was recorded";
    }
    std::vector<fs::path> outside{root_.path()};
    for (const char* folder :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(folder)) outside.emplace_back(value);
    }
    EXPECT_EQ(files_holding(outside, secrets), std::vector<std::string>{});

    const auto cleared = call(*daemon, R"({"type":"clear_history","scope":"all"})");
    ASSERT_EQ(cleared["ok"], true) << cleared;
    EXPECT_GE(cleared["data"]["deleted"].get<int>(), 1);
    EXPECT_EQ(call(*daemon, R"({"type":"search","query":"harmonica","limit":5})")["data"], json::array());
    (void)call(*daemon, R"({"type":"shutdown"})");
    EXPECT_EQ(daemon->wait_for_exit().code, 0);
    const std::string log = daemon->error_output();
    EXPECT_FALSE(log.contains("Harmonica") || log.contains("harmonica")) << log;

    auto db = store::open_keyed_database(data_dir() / "vantorel.sqlite3", database_key.span());
    ASSERT_TRUE(db) << db.error().text();
    for (const char* sql : {"SELECT COUNT(*) FROM evidence_fts_data WHERE instr(CAST(block AS TEXT), 'harmonica') > 0",
                            "SELECT COUNT(*) FROM text_evidence", "SELECT COUNT(*) FROM moments",
                            "SELECT COUNT(*) FROM audio_segments", "SELECT COUNT(*) FROM artifacts"}) {
        EXPECT_EQ(test_support::query_int(*db, sql), 0) << sql;
    }
    EXPECT_TRUE(fs::is_empty(data_dir() / "artifacts"));
}

// An audio segment is stored only once it ends, minutes after it began: what it heard before a
// clearing of the last hour goes with the range, and speech recorded after the clearing is kept.
TEST_F(RecordingProcessTest, SpeechHeardBeforeAClearingIsNotStoredAfterIt) {
    const TextWindow window;
    ASSERT_TRUE(window.ready());
    auto daemon = start_daemon();
    const auto record_a_while = [&](const std::function<void()>& meanwhile) {
        const std::string session = record_start(*daemon);
        ASSERT_TRUE(eventually([&] { return moments_of(*daemon, session).size() >= 3; }, std::chrono::seconds(60)));
        meanwhile();
        EXPECT_EQ(call(*daemon, R"({"type":"record_stop"})")["ok"], true);
        EXPECT_TRUE(eventually([&] { return staged_files(staging()).empty(); }, std::chrono::seconds(90)));
    };
    std::int64_t cleared_to_ms = 0;
    record_a_while([&] {
        const auto cleared = call(*daemon, R"({"type":"clear_history","scope":"last_hour"})");
        EXPECT_EQ(cleared["ok"], true) << cleared;
        cleared_to_ms = cleared["data"].value("to_ms", std::int64_t{0});
    });
    record_a_while([] {});
    auto db = test_support::open_keyring_vault_database(data_dir());
    EXPECT_TRUE(eventually(
        [&] {
            return test_support::query_int(db, "SELECT COUNT(*) FROM audio_segments WHERE started_at_ms > " +
                                                   std::to_string(cleared_to_ms)) > 0;
        },
        std::chrono::seconds(60)))
        << daemon->error_output();
    EXPECT_EQ(test_support::query_int(
                  db, "SELECT COUNT(*) FROM audio_segments WHERE started_at_ms <= " + std::to_string(cleared_to_ms)),
              0);
    (void)call(*daemon, R"({"type":"shutdown"})");
    EXPECT_EQ(daemon->wait_for_exit().code, 0) << daemon->error_output();
}

}  // namespace
}  // namespace vantorel
