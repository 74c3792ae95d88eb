// The onboarding's models stage: the daemon's model library, the required packs this build can
// run as rows, their download (progress, pause, what is still unscheduled), the stage's texts and
// the facts its footer follows. While the daemon's download queue runs the stage polls the
// library every 0.35 s; at most one such poll runs, and only from entering the stage until it is
// left or onboarding ends (stopObservingDownloads), so a late reply never starts one behind the
// user's back.
// Threading: GUI thread only; the tasks suspend at their callbacks.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vantorel/onboarding/onboarding_actions.hpp"
#include "vantorel/onboarding/onboarding_values.hpp"
#include "vantorel/onboarding/polling_loop.hpp"

namespace vantorel::onboarding {

class OnboardingModelsStage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding model")
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(bool isStartingDownload READ isStartingDownload NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(QVariantList packRows READ packRows NOTIFY changed)
    Q_PROPERTY(bool requiredReady READ requiredReady NOTIFY changed)
    Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY changed)
    Q_PROPERTY(int downloadPercentShown READ downloadPercentShown NOTIFY changed)
    Q_PROPERTY(bool downloadPaused READ downloadPaused NOTIFY changed)
    Q_PROPERTY(bool hasUnscheduledRequiredPacks READ hasUnscheduledRequiredPacks NOTIFY changed)
    Q_PROPERTY(bool showsDownloadBlock READ showsDownloadBlock NOTIFY changed)
    Q_PROPERTY(QString downloadLine READ downloadLineText NOTIFY changed)
    Q_PROPERTY(QString note READ noteText NOTIFY changed)
    Q_PROPERTY(QString title READ titleText NOTIFY changed)
    Q_PROPERTY(QString intro READ introText NOTIFY changed)

public:
    OnboardingModelsStage(VantorelOnboardingModelActions actions, std::chrono::milliseconds poll, Sleeper sleeper,
                          QObject* parent = nullptr);

    [[nodiscard]] const std::optional<recall_client::ModelLibrary>& library() const noexcept { return library_; }
    [[nodiscard]] bool hasLibrary() const noexcept { return library_.has_value(); }
    [[nodiscard]] bool isLoading() const noexcept { return isLoading_; }
    [[nodiscard]] bool isDownloading() const noexcept { return isDownloading_; }
    [[nodiscard]] bool isStartingDownload() const noexcept { return isStartingDownload_; }
    [[nodiscard]] const std::optional<QString>& message() const noexcept { return message_; }
    [[nodiscard]] QString messageText() const { return message_.value_or(QString()); }
    [[nodiscard]] bool isObservingDownloads() const noexcept { return downloadMonitor_.isWatching(); }

    // Derived values (computed on every read).
    [[nodiscard]] std::vector<recall_client::ModelPack> requiredPacks() const;
    // False once the library is known and none of its required packs can run in this build.
    [[nodiscard]] bool offersPacks() const;
    [[nodiscard]] std::vector<recall_client::ModelPack> missingRequiredPacks() const;
    [[nodiscard]] bool requiredReady() const;
    [[nodiscard]] std::optional<double> downloadProgress() const;
    [[nodiscard]] std::optional<std::int64_t> downloadPercent() const;
    [[nodiscard]] bool downloadPaused() const;
    [[nodiscard]] QSet<QString> scheduledPackIds() const;
    [[nodiscard]] bool hasUnscheduledRequiredPacks() const;
    // The rows, each a ModelPackRow.
    [[nodiscard]] QVariantList packRows() const;
    [[nodiscard]] double downloadFraction() const { return downloadProgress().value_or(0.0); }
    [[nodiscard]] int downloadPercentShown() const { return static_cast<int>(downloadPercent().value_or(0)); }
    [[nodiscard]] bool showsDownloadBlock() const { return isDownloading_ && library_ && library_->download; }
    [[nodiscard]] QString downloadLineText() const;
    [[nodiscard]] QString noteText() const;
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString introText() const;
    // What the footer and the key action follow.
    [[nodiscard]] ModelsStageFacts facts() const;

    QCoro::Task<> refreshTask();
    // Asks for the missing required packs no running queue covers; reads the library first
    // when it is not known yet.
    QCoro::Task<> downloadRequiredTask();
    Q_INVOKABLE void refresh() { [[maybe_unused]] auto running = refreshTask(); }
    Q_INVOKABLE void downloadRequired() { [[maybe_unused]] auto running = downloadRequiredTask(); }
    Q_INVOKABLE void stopObservingDownloads();

    // The onboarding model's moves onto and off this stage.
    void enter();
    void leave() { stopObservingDownloads(); }

Q_SIGNALS:
    void changed();

private:
    void applyLibrary(recall_client::ModelLibrary library, bool mayStartMonitor = true);
    void startDownloadMonitor();

    VantorelOnboardingModelActions actions_;
    std::optional<recall_client::ModelLibrary> library_;
    bool isLoading_ = false;
    bool isDownloading_ = false;
    bool isStartingDownload_ = false;
    std::optional<QString> message_;
    bool mayWatchDownloads_ = false;
    PollingLoop downloadMonitor_;
};

}  // namespace vantorel::onboarding
