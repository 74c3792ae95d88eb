// The picture of a citation card: the cited moment's thumbnail, scaled to fill the item and
// cropped to it, loaded through its engine's thumbnail cache with the host's loader. A new load
// starts whenever the moment or the loader changes; an answer for an earlier moment is ignored.
// `loadFinished` turns true when the load has ended, with or without a picture, and at once when
// there is no loader. `radius` rounds the picture's corners, to sit within a rounded rim. The
// pixels stay the cache's own, which it zeroes when sensitive data is cleared.
// Threading: GUI thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <qqmlregistration.h>

#include <cstdint>

#include "vantorel/chat/chat_thumbnail_loader.hpp"

namespace vantorel::chat {

class ChatMomentThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString momentID READ momentID WRITE setMomentID NOTIFY momentIDChanged)
    Q_PROPERTY(vantorel::chat::ChatThumbnailLoader* loader READ loader WRITE setLoader NOTIFY loaderChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY loadStateChanged)
    Q_PROPERTY(bool loadFinished READ loadFinished NOTIFY loadStateChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit ChatMomentThumbnail(QQuickItem* parent = nullptr);
    ~ChatMomentThumbnail() override;

    [[nodiscard]] const QString& momentID() const { return momentID_; }
    void setMomentID(const QString& momentID);
    [[nodiscard]] ChatThumbnailLoader* loader() const { return loader_; }
    void setLoader(ChatThumbnailLoader* loader);
    [[nodiscard]] bool hasImage() const { return image_ != nullptr; }
    [[nodiscard]] bool loadFinished() const { return loadFinished_; }
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void momentIDChanged();
    void loaderChanged();
    void loadStateChanged();
    void radiusChanged();

protected:
    void componentComplete() override;

private:
    void load();

    QString momentID_;
    QPointer<ChatThumbnailLoader> loader_;
    timeline::ThumbnailPtr image_;
    bool loadFinished_ = false;
    qreal radius_ = 0;
    std::uint64_t request_ = 0;
};

}  // namespace vantorel::chat
