// The recall screen's search results as the screen moves through them, which its QML reaches as
// `controller.search`: the filmstrip over the control model's search session, and the
// thumbnails warmed around its selected frame once a scrub ends. Opening a chosen frame is the
// screen's (it leaves live): the filmstrip's taps and its reported width go to the screen
// (signals).
// Threading: GUI thread; thumbnails load through the repository's client calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/recall/search_filmstrip_model.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::overlay {
class RecallImageRepository;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class RecallSearchNavigation : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vantorel::recall::SearchFilmstripModel* filmstrip READ filmstrip CONSTANT)

public:
    RecallSearchNavigation();
    ~RecallSearchNavigation() override;

    [[nodiscard]] SearchFilmstripModel* filmstrip() { return filmstrip_.get(); }
    void setRepository(overlay::RecallImageRepository* repository);
    void setThumbnails(timeline::RecallThumbnailCache* thumbnails) { thumbnails_ = thumbnails; }
    // Zeroes the warmed thumbnails (lock, sleep, history clearing).
    void clearThumbnails() {
        if (thumbnails_) thumbnails_->clearSensitiveData();
    }
    // Thumbnail bytes by moment id through the repository; none without one.
    [[nodiscard]] timeline::BytesLoader thumbnailLoader() const;

    void setSession(const overlay::RecallSearchSession* session);
    // The filmstrip follows the scrub and whether the screen shows it; the thumbnails around the
    // selected frame are warmed once the session's selection changed and no scrub runs.
    void follow(const overlay::RecallSearchSession* session, bool isScrubbing, bool isShown);

Q_SIGNALS:
    void frameTapped(int index);
    void viewportWidthReported(double width);

private:
    void prefetchThumbnails(const overlay::RecallSearchSession& session);

    std::unique_ptr<SearchFilmstripModel> filmstrip_;
    QPointer<overlay::RecallImageRepository> repository_;
    timeline::RecallThumbnailCache* thumbnails_ = nullptr;
    std::string thumbnailTaskKey_;
};

}  // namespace vantorel::recall
