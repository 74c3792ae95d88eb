#include "vantorel/chat/chat_links.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "vantorel/summaries/link_policy.hpp"

namespace vantorel::chat {
namespace {

std::optional<summaries::OpenableLink> allowed(const QString& link) {
    return summaries::openableLink(link.toStdString());
}

}  // namespace

ChatLinks::ChatLinks(QObject* parent) : QObject(parent) {}

QString ChatLinks::momentID(const QString& link) {
    const auto openable = allowed(link);
    if (!openable || openable->kind != summaries::OpenableLink::Kind::moment) return {};
    return QString::fromStdString(openable->target);
}

bool ChatLinks::openWebLink(const QString& link) {
    const auto openable = allowed(link);
    if (!openable || openable->kind != summaries::OpenableLink::Kind::web) return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(openable->target), QUrl::StrictMode));
}

}  // namespace vantorel::chat
