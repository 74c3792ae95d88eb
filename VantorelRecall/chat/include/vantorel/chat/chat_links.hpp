// What a click on a link inside the chat does. Answers are written by the model, so every link
// goes through the one allow-list: a moment address opens that moment in the recall view (the
// window hands its id to its host), an http(s) address opens in the desktop's browser, and
// anything else is refused and does nothing.
// Threading: GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlregistration.h>

namespace vantorel::chat {

class ChatLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ChatLinks(QObject* parent = nullptr);

    // The moment id of an allowed moment address; empty for every other link.
    Q_INVOKABLE static QString momentID(const QString& link);
    // Opens an allowed web address; false (and nothing opened) for every other link.
    Q_INVOKABLE static bool openWebLink(const QString& link);
};

}  // namespace vantorel::chat
