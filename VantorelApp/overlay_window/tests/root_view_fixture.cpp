#include "root_view_fixture.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <limits>

// The QML modules the root view's window tests load, imported once for the test program.
Q_IMPORT_QML_PLUGIN(Vantorel_AppOverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_RecallPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_SummariesPlugin)
Q_IMPORT_QML_PLUGIN(Vantorel_TimelinePlugin)

namespace vantorel::app_overlay::root_view_testing {
namespace {

using recall_client::testing::success_line;
using recall_client::testing::write_bytes;

constexpr auto kBuild = "root-view-test";
// Far wider than the 320 points a title may take.
constexpr auto kLongTitle =
    "Quarterly ledger review — reconciliation of every open invoice, with the notes of the team, final draft";

}  // namespace

void ScriptedDaemon::answer(int fd, const std::string& line) {
    // A connection that sends nothing is a probe of the socket.
    if (line.empty()) return;
    const auto request = json::parse(line);
    const auto type = request.value("type", "");
    std::unique_lock lock(mutex_);
    silenceChanged_.wait(lock, [&] { return !silent_ && !(olderListingsHeld_ && request.contains("before_ms")); });
    if (type == "status") {
        json status{{"daemon_version", "0.1.0"},
                    {"protocol_version", 12},
                    {"schema_version", 18},
                    {"recording_state", state_},
                    {"host_build", kBuild}};
        if (!lastError_.empty()) status["last_error"] = lastError_;
        if (sessionRecordsNothing_) status["active_session_id"] = "s1";
        write_bytes(fd, success_line(status));
    } else if (type == "record_start") {
        state_ = stateAfterStart_;
        lastError_.clear();
        write_bytes(fd, success_line({{"session_id", "s1"}}));
    } else if (type == "record_stop") {
        state_ = "idle";
        write_bytes(fd, success_line(json::object()));
    } else if (type == "capture_set_paused") {
        write_bytes(fd, success_line({{"capture_paused", request.value("paused", false)}}));
    } else if (type == "sessions_list" || type == "timeline_since" || type == "chat_list") {
        write_bytes(fd, success_line(json::array()));
    } else if (type == "timeline_list") {
        // The newest `limit` moments, of those before `before_ms` when it is given (no two
        // moments share a time here).
        const auto beforeMs = request.value("before_ms", std::numeric_limits<std::int64_t>::max());
        json moments = json::array();
        for (int i = 1; i <= moments_; ++i) {
            if (deleted_.contains("m" + std::to_string(i)) || 1'000 * i >= beforeMs) continue;
            moments.push_back({{"id", "m" + std::to_string(i)},
                               {"session_id", "s1"},
                               {"captured_at_ms", 1'000 * i},
                               {"application_name", "Text Editor"},
                               {"window_title", kLongTitle}});
        }
        const auto limit = request.value("limit", std::numeric_limits<std::size_t>::max());
        if (moments.size() > limit) moments.erase(moments.begin(), moments.end() - static_cast<std::ptrdiff_t>(limit));
        write_bytes(fd, success_line(moments));
    } else if (type == "search" && request.value("query", "") == "zebrafish") {
        write_bytes(fd, success_line(json::array()));
    } else if (type == "search" && request.value("query", "") == "ledger") {
        json hits = json::array();
        for (int i = 0; i < 60; ++i) {
            hits.push_back({{"moment_id", "m" + std::to_string(1 + i % 3)},
                            {"session_id", "s1"},
                            {"captured_at_ms", 1'000 * (1 + i % 3)},
                            {"source", "ocr"},
                            {"text", "ledger"},
                            {"score", 1.0}});
        }
        write_bytes(fd, success_line(hits));
    } else if (type == "search" && request.value("query", "") == "receipt") {
        json hits = json::array();
        for (const int i : {3, 1}) {
            hits.push_back({{"moment_id", "m" + std::to_string(i)},
                            {"session_id", "s1"},
                            {"captured_at_ms", 1'000 * i},
                            {"source", "ocr"},
                            {"text", "receipt"},
                            {"score", 1.0}});
        }
        write_bytes(fd, success_line(hits));
    } else if (type == "search" && request.value("query", "") == "later") {
        write_bytes(fd, success_line(json::array({{{"moment_id", "m4"},
                                                   {"session_id", "s1"},
                                                   {"captured_at_ms", 4'000},
                                                   {"source", "ocr"},
                                                   {"text", "later"},
                                                   {"score", 1.0}}})));
    } else if (type == "search") {
        write_bytes(fd, success_line(json::array({{{"moment_id", "m2"},
                                                   {"session_id", "s1"},
                                                   {"captured_at_ms", 2'000},
                                                   {"source", "ocr"},
                                                   {"text", "invoice"},
                                                   {"score", 1.0}}})));
    } else {
        write_bytes(fd, json{{"protocol_version", 12}, {"ok", false}, {"error", "not served here"}}.dump() + "\n");
    }
}

app::SupervisorConfiguration supervising(const std::string& socketPath, const std::filesystem::path& emptyBundle) {
    return {.paths = {.socketPath = socketPath,
                      .defaultDataDirectory = emptyBundle / "data",
                      .defaultModelDirectory = emptyBundle / "models"},
            .bundleFolder = emptyBundle,
            .hostBuild = kBuild,
            .readinessAttempts = 1,
            // A daemon that hangs is told from one that answers in a few seconds, not in 30.
            .daemonDeadlines = {.replySeconds = 3}};
}

}  // namespace vantorel::app_overlay::root_view_testing
