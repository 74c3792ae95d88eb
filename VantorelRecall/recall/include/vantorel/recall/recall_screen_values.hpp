// What the recall screen shows of its shown moment, as its views bind it: the header's
// application and window, the transcript caption and the details panel with its page. The
// controller fills them (RecallViewController::shown, caption, details); a default value is the
// screen with no moment. Plain values; any thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace vantorel::recall {

// The page the details panel shows: its root list or one of the moment's texts; QML reads them as
// `RecallDetailsPage.Root` and so on.
namespace RecallDetailsPages {
Q_NAMESPACE
QML_NAMED_ELEMENT(RecallDetailsPage)
enum class RecallDetailsPage { Root, Ocr, Transcript, Accessibility };
Q_ENUM_NS(RecallDetailsPage)
}  // namespace RecallDetailsPages
using RecallDetailsPages::RecallDetailsPage;

struct RecallMomentIdentity {
    Q_GADGET
    QML_VALUE_TYPE(recallMomentIdentity)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString applicationName MEMBER applicationName)
    Q_PROPERTY(bool hasApplication MEMBER hasApplication)
    Q_PROPERTY(QString bundleIdentifier MEMBER bundleIdentifier)
    Q_PROPERTY(QString windowTitle MEMBER windowTitle)

public:
    bool present = false;
    QString id;
    // "Idle" for a moment without an application, and without a moment.
    QString applicationName = QStringLiteral("Idle");
    bool hasApplication = false;
    QString bundleIdentifier;
    QString windowTitle;
    bool operator==(const RecallMomentIdentity&) const = default;
};

struct RecallCaption {
    Q_GADGET
    QML_VALUE_TYPE(recallCaption)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool canPlay MEMBER canPlay)
    Q_PROPERTY(bool isPlaying MEMBER isPlaying)
    Q_PROPERTY(bool isBuffering MEMBER isBuffering)
    Q_PROPERTY(QString help MEMBER help)

public:
    QString text;
    bool canPlay = false;
    bool isPlaying = false;
    bool isBuffering = false;
    // The audio button's tooltip.
    QString help;
    bool operator==(const RecallCaption&) const = default;
};

struct RecallDetailsContent {
    Q_GADGET
    QML_VALUE_TYPE(recallDetailsContent)
    Q_PROPERTY(vantorel::recall::RecallDetailsPages::RecallDetailsPage page MEMBER page)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString applicationTitle MEMBER applicationTitle)
    Q_PROPERTY(QString applicationSubtitle MEMBER applicationSubtitle)
    Q_PROPERTY(QString ocrSubtitle MEMBER ocrSubtitle)
    Q_PROPERTY(QString transcriptSubtitle MEMBER transcriptSubtitle)
    Q_PROPERTY(QString accessibilitySubtitle MEMBER accessibilitySubtitle)
    Q_PROPERTY(bool showsAudioButton MEMBER showsAudioButton)
    Q_PROPERTY(bool audioEnabled MEMBER audioEnabled)
    Q_PROPERTY(QString audioLabel MEMBER audioLabel)
    Q_PROPERTY(QString audioSymbol MEMBER audioSymbol)
    Q_PROPERTY(bool hasContent MEMBER hasContent)
    Q_PROPERTY(QString displayText MEMBER displayText)

public:
    RecallDetailsPage page = RecallDetailsPage::Root;
    QString title;
    QString applicationTitle;
    QString applicationSubtitle;
    QString ocrSubtitle;
    QString transcriptSubtitle;
    QString accessibilitySubtitle;
    bool showsAudioButton = false;
    bool audioEnabled = false;
    QString audioLabel;
    QString audioSymbol;
    // The page has text of its own; else `displayText` says why not.
    bool hasContent = false;
    QString displayText;
    bool operator==(const RecallDetailsContent&) const = default;
};

}  // namespace vantorel::recall
