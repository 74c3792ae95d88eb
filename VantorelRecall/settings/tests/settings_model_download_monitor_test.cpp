// The download monitor against a scripted daemon: it follows the queue from pack to pack, through
// the moment a finished pack's record still reads ready, and stops only where the queue stops.
#include <qcoro/qcorotask.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/settings_model_test_environment.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {

using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_client::testing::success_line;
using recall_client::testing::write_bytes;

json pack(const std::string& id) {
    return {{"id", id},         {"name", id}, {"capability", id}, {"path", "/m/" + id},
            {"present", false}, {"bytes", 0}, {"required", true}};
}

// The queue's record for `id` in `state`, with `queued` behind it.
json record(const std::string& id, const std::string& state, std::vector<std::string> queued,
            std::optional<std::string> error = std::nullopt) {
    json download{{"pack_id", id}, {"queued_pack_ids", queued}, {"state", state}, {"bytes", 10}};
    if (error) download["error"] = *error;
    return download;
}

json library(std::optional<json> download) {
    json out{{"directory", "/m"}, {"packs", {pack("ocr"), pack("asr")}}};
    if (download) out["download"] = *download;
    return out;
}

// Answers the download request with the first pack downloading and the second queued, then each
// library poll with the next scripted record; once the script is spent, with no record.
class ScriptedQueue {
public:
    explicit ScriptedQueue(std::vector<std::optional<json>> polls)
        : polls_(std::move(polls)), daemon_([this](int fd, const std::string& line) { answer(fd, line); }) {}

    [[nodiscard]] const std::string& path() const { return daemon_.path(); }
    [[nodiscard]] std::size_t pollCount() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    void answer(int fd, const std::string& line) {
        const auto type = json::parse(line).value("type", "");
        if (type == "download_models") {
            write_bytes(fd, success_line(library(record("ocr", "downloading", {"asr"}))));
            return;
        }
        std::optional<json> download;
        {
            std::lock_guard lock(mutex_);
            if (answered_ < polls_.size()) download = polls_[answered_];
            ++answered_;
        }
        write_bytes(fd, success_line(library(download)));
    }

    std::vector<std::optional<json>> polls_;
    mutable std::mutex mutex_;
    std::size_t answered_ = 0;
    FakeDaemon daemon_;
};

TEST(SettingsModelDownloadMonitor, FollowsTheQueueAndStopsWhereItStops) {
    const struct {
        const char* name;
        std::vector<std::optional<json>> polls;
        std::size_t pollsTaken;
        const char* message;
    } cases[] = {
        {"a finished pack with another queued",
         {record("ocr", "ready", {"asr"}), record("asr", "downloading", {}), std::nullopt},
         3,
         "Model downloads finished."},
        {"the last pack finished", {record("ocr", "ready", {})}, 2, "Model downloads finished."},
        {"paused", {record("ocr", "paused", {"asr"})}, 1, ""},
        {"failed", {record("ocr", "failed", {}, "the hub refused")}, 1, "the hub refused"},
    };
    for (const auto& c : cases) {
        test_support::TempDir root;
        ScriptedQueue daemon(c.polls);
        auto environment = testing::environmentUnder(root.path(), daemon.path());
        environment.runtimes.modelWorker = true;  // the scripted packs are all ones this build runs
        VantorelSettingsModel model(environment);

        QCoro::waitFor(model.models()->downloadTask(std::nullopt));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.models()->isMonitoringDownloads(); }, 10000)) << c.name;
        EXPECT_EQ(daemon.pollCount(), c.pollsTaken) << c.name;
        EXPECT_EQ(model.message().toStdString(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::settings
