// Settings read or changed while another request is in flight, against a stand-in daemon that
// holds one reply back and answers it last, with the settings as they were when it was asked:
// the pages end showing what the daemon holds, not the reply that happened to come last.
#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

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

constexpr std::uint64_t kDefaultLimit = 100'000'000'000;
constexpr std::uint64_t kNewLimit = 50'000'000'000;

struct HeldSettings {
    std::uint64_t storageLimitBytes = kDefaultLimit;
    std::string uiLanguage = "auto";
};

json settingsRecord(const HeldSettings& held) {
    return {{"data_dir", "/d"},
            {"model_dir", "/m"},
            {"record_audio", true},
            {"capture_interval_seconds", 10},
            {"storage_limit_bytes", held.storageLimitBytes},
            {"llm_provider", "mlx_local"},
            {"llm_api_key_set", false},
            {"ui_language", held.uiLanguage},
            {"summary_language", "auto"},
            {"language_options", json::array()}};
}

// Keeps the settings an update sets, answers every request at once except the first of type
// `heldType`, whose reply (the settings as they were when it came) waits for release().
class HoldingDaemon {
public:
    explicit HoldingDaemon(std::string heldType)
        : heldType_(std::move(heldType)), daemon_([this](int fd, const std::string& line) { answer(fd, line); }) {}
    ~HoldingDaemon() { release(); }

    [[nodiscard]] const std::string& path() const { return daemon_.path(); }
    [[nodiscard]] bool holding() const { return heldFd_ >= 0; }

    void release() {
        std::lock_guard lock(mutex_);
        if (heldFd_ < 0) return;
        write_bytes(heldFd_, heldReply_);
        ::close(heldFd_);
        heldFd_ = -1;
    }

private:
    void answer(int fd, const std::string& line) {
        const auto request = json::parse(line);
        const auto type = request.value("type", "");
        std::lock_guard lock(mutex_);
        if (type == "update_settings") {
            if (request.contains("storage_limit_bytes")) held_.storageLimitBytes = request["storage_limit_bytes"];
            if (request.contains("ui_language")) held_.uiLanguage = request["ui_language"];
        }
        std::string reply = success_line(settingsRecord(held_));
        if (type == "models_status") reply = success_line({{"directory", "/m"}, {"packs", json::array()}});
        if (type == "jobs_list") reply = success_line(json::array());
        if (type == "llm_probe") reply = std::string(R"({"protocol_version":12,"ok":false,"error":"none"})") + "\n";
        if (type == heldType_ && !heldOnce_) {
            // Made now, as the daemon makes it, and sent last.
            heldOnce_ = true;
            heldReply_ = reply;
            heldFd_ = ::dup(fd);
            return;
        }
        write_bytes(fd, reply);
    }

    const std::string heldType_;
    std::mutex mutex_;
    HeldSettings held_;
    bool heldOnce_ = false;
    std::atomic<int> heldFd_ = -1;
    std::string heldReply_;
    FakeDaemon daemon_;
};

TEST(SettingsModelOverlap, ARefreshReadBeforeAChangeDoesNotBringTheOldValueBack) {
    test_support::TempDir root;
    HoldingDaemon daemon("settings");
    VantorelSettingsModel model(testing::environmentUnder(root.path(), daemon.path()));

    auto refresh = model.refreshTask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.holding(); }, 10000));
    QCoro::waitFor(model.general()->setStorageLimitBytesTask(kNewLimit));
    EXPECT_EQ(model.general()->storageLimitBytes(), static_cast<double>(kNewLimit));
    daemon.release();
    QCoro::waitFor(std::move(refresh));

    EXPECT_EQ(model.general()->storageLimitBytes(), static_cast<double>(kNewLimit));
}

TEST(SettingsModelOverlap, OverlappingChangesEndShowingWhatTheDaemonHolds) {
    test_support::TempDir root;
    // The limit's reply was made before the language changed, and comes after the language's.
    HoldingDaemon daemon("update_settings");
    VantorelSettingsModel model(testing::environmentUnder(root.path(), daemon.path()));
    QCoro::waitFor(model.refreshTask());
    ASSERT_TRUE(model.hasSettings()) << model.message().toStdString();

    auto limit = model.general()->setStorageLimitBytesTask(kNewLimit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.holding(); }, 10000));
    model.general()->setUiLanguage(QStringLiteral("de"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.general()->isUpdatingLanguage(); }, 10000));
    daemon.release();
    QCoro::waitFor(std::move(limit));

    EXPECT_EQ(model.general()->storageLimitBytes(), static_cast<double>(kNewLimit));
    EXPECT_EQ(model.general()->uiLanguage().toStdString(), "de");
}

}  // namespace
}  // namespace vantorel::settings
