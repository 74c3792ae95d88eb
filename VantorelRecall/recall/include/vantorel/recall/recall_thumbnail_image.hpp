// A search frame's thumbnail: its engine's thumbnail cache's image for a moment, drawn to fill its
// box with the aspect ratio kept (the excess is cropped). Shows a cached image at once and asks
// the cache (through the filmstrip's loader) whenever momentID changes; `hasImage` tells the
// cell whether to draw its placeholder.
// Threading: GUI thread.
#pragma once

#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

#include <memory>

#include "vantorel/recall/search_filmstrip_model.hpp"

namespace vantorel::recall {

class RecallThumbnailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString momentID READ momentID WRITE setMomentID NOTIFY momentIDChanged)
    Q_PROPERTY(
        vantorel::recall::SearchFilmstripModel* filmstrip READ filmstrip WRITE setFilmstrip NOTIFY momentIDChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)

public:
    explicit RecallThumbnailImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString momentID() const { return momentID_; }
    void setMomentID(const QString& id);
    [[nodiscard]] SearchFilmstripModel* filmstrip() const { return filmstrip_; }
    void setFilmstrip(SearchFilmstripModel* filmstrip);
    [[nodiscard]] bool hasImage() const { return image_ != nullptr; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void momentIDChanged();
    void hasImageChanged();

private:
    void load();
    void show(timeline::ThumbnailPtr image);

    QString momentID_;
    QPointer<SearchFilmstripModel> filmstrip_;
    timeline::ThumbnailPtr image_;
    std::uint64_t request_ = 0;
};

}  // namespace vantorel::recall
