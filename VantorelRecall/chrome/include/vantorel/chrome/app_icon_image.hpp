// Draws an application's icon by desktop id, stretched to the item: the cached icon at once
// (so an icon already known shows on the first frame), else the lookup's answer when it arrives;
// the lookup is its engine's (shell::EngineServices). A new id keeps the current image until the new answer is in;
// `hasIcon` is false while nothing is known and for a missing application, when AppIconView shows its placeholder: the
// initials of the application's name (`initials`), or a dashed symbol without a name.
// Threading: GUI thread only.
#pragma once

#include <QtGui/QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

#include "vantorel/shell/keyed_task.hpp"

namespace vantorel::chrome {

class AppIconImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bundleIdentifier READ bundleIdentifier WRITE setBundleIdentifier NOTIFY bundleIdentifierChanged)
    Q_PROPERTY(bool hasIcon READ hasIcon NOTIFY iconChanged)
    Q_PROPERTY(QString applicationName READ applicationName WRITE setApplicationName NOTIFY applicationNameChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY applicationNameChanged)

public:
    explicit AppIconImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString bundleIdentifier() const { return bundleIdentifier_; }
    void setBundleIdentifier(const QString& identifier);
    [[nodiscard]] bool hasIcon() const { return !icon_.isNull(); }
    [[nodiscard]] const QImage& icon() const { return icon_; }
    [[nodiscard]] QString applicationName() const { return applicationName_; }
    void setApplicationName(const QString& name);
    [[nodiscard]] QString initials() const { return initialsOf(applicationName_); }
    // The first letters of a name's first two words ("Visual Studio Code": "VS", "Chromium":
    // "C"), upper-cased; empty for a name without letters or digits.
    [[nodiscard]] static QString initialsOf(const QString& name);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void bundleIdentifierChanged();
    void iconChanged();
    void applicationNameChanged();

private:
    QCoro::Task<> load(QString identifier, shell::CancellationToken token);
    void show(std::optional<QImage> icon);

    QString bundleIdentifier_;
    QString applicationName_;
    QImage icon_;
    shell::KeyedTask<QString> loading_;
};

}  // namespace vantorel::chrome
