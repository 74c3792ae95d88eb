#include "vantorel/chat/chat_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vantorel::chat {

ChatClipboard::ChatClipboard(QObject* parent) : QObject(parent) {}

void ChatClipboard::copyText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace vantorel::chat
