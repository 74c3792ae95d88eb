// The copy button's way to the desktop clipboard: the text goes there as plain text only.
// Threading: GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlregistration.h>

namespace vantorel::chat {

class ChatClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ChatClipboard(QObject* parent = nullptr);

    Q_INVOKABLE static void copyText(const QString& text);
};

}  // namespace vantorel::chat
