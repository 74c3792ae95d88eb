#include "vantorel/chrome/app_icon_image.hpp"

#include <QtGui/QPainter>

#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/shell/engine_services.hpp"

namespace vantorel::chrome {

AppIconImage::AppIconImage(QQuickItem* parent)
    : QQuickPaintedItem(parent), loading_([this](QString identifier, shell::CancellationToken token) {
          return load(std::move(identifier), token);
      }) {
    setAntialiasing(true);
}

void AppIconImage::setBundleIdentifier(const QString& identifier) {
    if (identifier == bundleIdentifier_) return;
    bundleIdentifier_ = identifier;
    Q_EMIT bundleIdentifierChanged();
    loading_.start(identifier);
}

QCoro::Task<> AppIconImage::load(QString identifier, shell::CancellationToken token) {
    // Made outside an engine given the lookup, it knows no icon.
    auto* lookup = shell::EngineServices::of<AppIconLookup>(this);
    if (!lookup) co_return;
    if (auto cached = lookup->cachedIcon(identifier)) {
        show(std::move(*cached));
        co_return;
    }
    auto resolved = co_await lookup->resolve(identifier);
    if (token.isCancelled()) co_return;
    show(std::move(resolved));
}

void AppIconImage::show(std::optional<QImage> icon) {
    QImage next = icon.value_or(QImage());
    if (next.cacheKey() == icon_.cacheKey() || (next.isNull() && icon_.isNull())) return;
    icon_ = std::move(next);
    Q_EMIT iconChanged();
    update();
}

void AppIconImage::setApplicationName(const QString& name) {
    if (name == applicationName_) return;
    applicationName_ = name;
    Q_EMIT applicationNameChanged();
}

QString AppIconImage::initialsOf(const QString& name) {
    QString initials;
    bool inWord = false;
    for (const QChar c : name) {
        const bool letter = c.isLetterOrNumber();
        if (letter && !inWord) {
            initials += c.toUpper();
            if (initials.size() == 2) break;
        }
        inWord = letter;
    }
    return initials;
}

void AppIconImage::paint(QPainter* painter) {
    if (icon_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), icon_);
}

}  // namespace vantorel::chrome
