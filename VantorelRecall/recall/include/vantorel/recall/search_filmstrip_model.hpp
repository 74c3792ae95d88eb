// The search filmstrip's model: one cell per search frame near the selected one (oldest at the
// left), each with its place, selection, relative age and placeholder colour, the shift that
// centres the selected cell, and the edge fade. The ages are measured against a clock that ticks
// every 30 seconds while the strip is shown. A tap selects through the recall screen.
// Threading: GUI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "vantorel/overlay/recall_search_session.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::recall {

// One cell of the strip (`filmstripCell`), keyed by its moment: its frame's index in the search,
// its x in the strip, whether it is the selected one, its age and its placeholder colour.
struct FilmstripCell {
    Q_GADGET
    QML_VALUE_TYPE(filmstripCell)
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(QString momentId MEMBER momentId)
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(bool selected MEMBER selected)
    Q_PROPERTY(QString stamp MEMBER stamp)
    Q_PROPERTY(QColor tint MEMBER tint)
    Q_PROPERTY(QString spokenName MEMBER spokenName)

public:
    int index = 0;
    QString momentId;
    double x = 0;
    bool selected = false;
    QString stamp;
    QColor tint = QColor::fromRgbF(0.5, 0.5, 0.5);
    // What a screen reader says of the cell: its age and the moment's date and time, so that
    // hits of one age still read apart.
    QString spokenName;
    bool operator==(const FilmstripCell&) const = default;
};

class SearchFilmstripModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recall screen's controller makes it")
    Q_PROPERTY(double viewportWidth READ viewportWidth WRITE setViewportWidth NOTIFY layoutChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY layoutChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY layoutChanged)
    Q_PROPERTY(double offset READ offset NOTIFY layoutChanged)
    Q_PROPERTY(double edgeFade READ edgeFade NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList cells READ cells NOTIFY layoutChanged)
    Q_PROPERTY(bool isScrubbing READ isScrubbing NOTIFY layoutChanged)
    Q_PROPERTY(bool isShown READ isShown WRITE setIsShown NOTIFY layoutChanged)

public:
    static constexpr int clockTickMs = 30'000;

    explicit SearchFilmstripModel(QObject* parent = nullptr);

    void setSession(std::optional<overlay::RecallSearchSession> session);
    void setIsScrubbing(bool scrubbing);
    void setThumbnailLoader(timeline::BytesLoader loader) { loader_ = std::move(loader); }
    // The clock, for tests.
    void setNowMs(std::int64_t nowMs);

    [[nodiscard]] double viewportWidth() const { return viewportWidth_; }
    void setViewportWidth(double width);
    [[nodiscard]] int selectedIndex() const { return session_ ? session_->selectedIndex : 0; }
    [[nodiscard]] double contentWidth() const;
    [[nodiscard]] double offset() const;
    [[nodiscard]] double edgeFade() const;
    // Each a FilmstripCell.
    [[nodiscard]] QVariantList cells() const;
    [[nodiscard]] bool isScrubbing() const { return isScrubbing_; }
    [[nodiscard]] bool isShown() const { return isShown_; }
    void setIsShown(bool shown);
    [[nodiscard]] const timeline::BytesLoader& thumbnailLoader() const { return loader_; }

    Q_INVOKABLE void tap(int index);

Q_SIGNALS:
    void layoutChanged();
    void viewportWidthReported(double width);
    void indexTapped(int index);

private:
    std::optional<overlay::RecallSearchSession> session_;
    timeline::BytesLoader loader_;
    double viewportWidth_ = 1;
    bool viewportReported_ = false;
    bool isScrubbing_ = false;
    bool isShown_ = false;
    std::int64_t nowMs_ = 0;
    QTimer clock_;
};

}  // namespace vantorel::recall
