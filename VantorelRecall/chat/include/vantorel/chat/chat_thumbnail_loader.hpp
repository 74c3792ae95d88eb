// The thumbnail loader a host hands to the chat views: fetches the bytes of a cited moment's
// thumbnail. The application makes it over the overlay's image repository; a failure answers
// with no bytes. Citation cards decode through their engine's thumbnail cache, so cards citing one
// moment share a load.
// Threading: GUI thread; the loader answers on it.
#pragma once

#include <QObject>
#include <QPointer>
#include <qqmlregistration.h>

#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::chat {

class ChatThumbnailLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host over its image repository")

public:
    explicit ChatThumbnailLoader(timeline::BytesLoader loader, QObject* parent = nullptr);
    // Thumbnails from the repository while it exists; none after.
    static ChatThumbnailLoader* overRepository(overlay::RecallImageRepository* repository, QObject* parent);

    [[nodiscard]] const timeline::BytesLoader& bytesLoader() const { return loader_; }

private:
    timeline::BytesLoader loader_;
};

}  // namespace vantorel::chat
