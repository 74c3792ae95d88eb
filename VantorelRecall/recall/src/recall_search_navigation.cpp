#include "vantorel/recall/recall_search_navigation.hpp"

#include <utility>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall/recall_prefetch_plan.hpp"

namespace vantorel::recall {

namespace Plan = RecallPrefetchPlan;

RecallSearchNavigation::RecallSearchNavigation() : filmstrip_(std::make_unique<SearchFilmstripModel>()) {
    // Both bottom strips report into the one viewport width, so the layout follows the last shown.
    QObject::connect(filmstrip_.get(), &SearchFilmstripModel::viewportWidthReported, this,
                     &RecallSearchNavigation::viewportWidthReported);
    QObject::connect(filmstrip_.get(), &SearchFilmstripModel::indexTapped, this, &RecallSearchNavigation::frameTapped);
}

RecallSearchNavigation::~RecallSearchNavigation() = default;

void RecallSearchNavigation::setRepository(overlay::RecallImageRepository* repository) {
    repository_ = repository;
    filmstrip_->setThumbnailLoader(thumbnailLoader());
}

timeline::BytesLoader RecallSearchNavigation::thumbnailLoader() const {
    QPointer<overlay::RecallImageRepository> repository = repository_;
    if (!repository) return {};
    return [repository](const QString& momentID, timeline::BytesDone done) {
        auto fetch = [](QPointer<overlay::RecallImageRepository> repository, std::string id,
                        timeline::BytesDone done) -> QCoro::Task<> {
            if (!repository) {
                done(std::nullopt);
                co_return;
            }
            auto payload = co_await repository->thumbnail(std::move(id));
            if (!payload) {
                done(std::nullopt);
                co_return;
            }
            done(std::move(payload->bytes));
        };
        [[maybe_unused]] auto running = fetch(repository, momentID.toStdString(), std::move(done));
    };
}

void RecallSearchNavigation::setSession(const overlay::RecallSearchSession* session) {
    filmstrip_->setSession(session ? std::optional(*session) : std::nullopt);
}

void RecallSearchNavigation::follow(const overlay::RecallSearchSession* session, bool isScrubbing, bool isShown) {
    filmstrip_->setIsScrubbing(isScrubbing);
    filmstrip_->setIsShown(isShown);
    if (auto key = Plan::thumbnailTaskKey(session, isScrubbing); key != thumbnailTaskKey_) {
        thumbnailTaskKey_ = std::move(key);
        if (!isScrubbing && session) prefetchThumbnails(*session);
    }
}

void RecallSearchNavigation::prefetchThumbnails(const overlay::RecallSearchSession& session) {
    if (!repository_ || !thumbnails_) return;
    QStringList ids;
    for (const auto& id : Plan::thumbnailMomentIDs(session)) ids.append(QString::fromStdString(id));
    thumbnails_->prefetch(ids, thumbnailLoader());
}

}  // namespace vantorel::recall
