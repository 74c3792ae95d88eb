#include "vantorel/recall/recall_moment_loaders.hpp"

#include <utility>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/recall_details_text.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/lru_cache.hpp"

namespace vantorel::recall {
namespace {

// The accessibility page's text while its snapshot loads.
constexpr char kLoadingMarker = ' ';

}  // namespace

RecallMomentLoaders::RecallMomentLoaders(const QObject& screen, std::function<void()> changed)
    : screen_(&screen),
      changed_(std::move(changed)),
      textTask_([this](std::string momentID, shell::CancellationToken token) -> QCoro::Task<> {
          co_await loadMomentTexts(std::move(momentID), std::move(token));
      }),
      snapshotTask_([this](std::string artifactID, shell::CancellationToken token) -> QCoro::Task<> {
          co_await loadAccessibilitySnapshot(std::move(artifactID), std::move(token));
      }) {}

void RecallMomentLoaders::setRepository(overlay::RecallImageRepository* repository) {
    repository_ = repository;
}

void RecallMomentLoaders::follow(const Shown& shown) {
    const auto* moment = shown.moment;
    if (moment && !shown.isScrubbing && repository_ && !texts_.find(moment->id)) textTask_.start(moment->id);
    if (moment && shown.showsAccessibilityPage && moment->accessibility_artifact_id) {
        snapshotTask_.start(*moment->accessibility_artifact_id);
    } else {
        snapshotTask_.cancel();
        snapshot_.clear();
    }
}

QCoro::Task<> RecallMomentLoaders::loadMomentTexts(std::string momentID, shell::CancellationToken token) {
    QPointer<overlay::RecallImageRepository> repository = repository_;
    if (!repository) co_return;
    const shell::WaitScope scope(screen_, std::move(token));
    auto moment = co_await scope.wait(repository->moment(momentID));
    if (!moment || !*moment) co_return;
    texts_.insert(momentID, {std::move((*moment)->ocr_text), std::move((*moment)->transcript_text)});
    changed_();
}

bool RecallMomentLoaders::isLoadingSnapshot() const {
    return snapshot_ == std::string(1, kLoadingMarker);
}

QCoro::Task<> RecallMomentLoaders::loadAccessibilitySnapshot(std::string artifactID, shell::CancellationToken token) {
    QPointer<overlay::RecallImageRepository> repository = repository_;
    snapshot_.clear();
    if (!repository) co_return;
    snapshot_ = kLoadingMarker;
    changed_();
    const shell::WaitScope scope(screen_, std::move(token));
    auto bytes = co_await repository->data(artifactID);
    if (!scope.isCurrent()) {
        // What a screen gone or moved on no longer shows is not left in memory either.
        if (bytes) shell::zeroBytes(*bytes);
        co_return;
    }
    snapshot_ = bytes ? RecallDetailsText::accessibilitySnapshot(*bytes) : std::string();
    if (bytes) shell::zeroBytes(*bytes);
    changed_();
}

void RecallMomentLoaders::clear() {
    texts_.clear();
    snapshotTask_.cancel();
    snapshot_.clear();
    textTask_.cancel();
}

}  // namespace vantorel::recall
