// The General page's rows as its view reads them: an excluded application, the storage figures
// with the segments of their bar, and the spans of history it deletes.
// Threading: plain values.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

#include "vantorel/settings/storage_snapshot.hpp"

namespace vantorel::settings {

// How much history a deletion takes, back from now; QML reads them as `HistorySpan.LastHour` and
// so on.
namespace HistorySpans {
Q_NAMESPACE
QML_NAMED_ELEMENT(HistorySpan)
enum class HistorySpan { LastHour, Today, All };
Q_ENUM_NS(HistorySpan)
}  // namespace HistorySpans
using HistorySpans::HistorySpan;

// `excludedApplication`: a protected application (a password manager) is always excluded.
struct ExcludedApplication {
    Q_GADGET
    QML_VALUE_TYPE(excludedApplication)
    Q_PROPERTY(QString bundleId MEMBER bundleId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(bool isProtected MEMBER isProtected)

public:
    QString bundleId;
    QString name;
    QString icon;  // the icon's address, empty without one
    bool isProtected = false;
    bool operator==(const ExcludedApplication&) const = default;
};

// `storageSegmentEntry`: one part of what Vantorel takes.
struct StorageSegmentEntry {
    Q_GADGET
    QML_VALUE_TYPE(storageSegmentEntry)
    Q_PROPERTY(vantorel::settings::StorageSegmentKinds::StorageSegmentKind kind MEMBER kind)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString bytesText MEMBER bytesText)

public:
    StorageSegmentKind kind = StorageSegmentKind::Memories;
    QString title;
    QString bytesText;
    std::uint64_t bytes = 0;
    bool operator==(const StorageSegmentEntry&) const = default;
};

// `storageFigures`: what Vantorel takes, what is left on disk, and the bar's segments (each a
// StorageSegmentEntry) with the text that reads them out and the width each takes in the bar.
struct StorageFigures {
    Q_GADGET
    QML_VALUE_TYPE(storageFigures)
    Q_PROPERTY(QString freeText MEMBER freeText)
    Q_PROPERTY(QString totalText MEMBER totalText)
    Q_PROPERTY(QString diskShareText MEMBER diskShareText)
    Q_PROPERTY(QVariantList segments MEMBER segments)
    Q_PROPERTY(QString segmentsText MEMBER segmentsText)
    Q_PROPERTY(double segmentGap READ segmentGap CONSTANT)

public:
    QString freeText;
    QString totalText;
    QString diskShareText;
    QVariantList segments;
    QString segmentsText;
    std::uint64_t segmentsBytes = 0;
    bool operator==(const StorageFigures&) const = default;

    // The space between two segments in the bar (kStorageBarGap).
    [[nodiscard]] double segmentGap() const;
    // The width of the segment at `index` in a bar `barWidth` wide (segmentWidth).
    Q_INVOKABLE double segmentWidth(int index, double barWidth) const;
};

}  // namespace vantorel::settings
