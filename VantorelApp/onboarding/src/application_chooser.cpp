#include "vantorel/app_onboarding/application_chooser.hpp"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

#include <qcoro/qcorosignal.h>

namespace vantorel::app_onboarding {

QString desktopIdOfEntryFile(const QString& path) {
    static const QString marker = QStringLiteral("/applications/");
    static const QString suffix = QStringLiteral(".desktop");
    const auto at = path.lastIndexOf(marker);
    if (at < 0 || !path.endsWith(suffix)) return {};
    auto id = path.mid(at + marker.size());
    id.chop(suffix.size());
    if (id.isEmpty()) return {};
    return id.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QCoro::Task<std::optional<QString>> chooseDesktopApplication() {
    const auto folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QStringLiteral("Choose an app to skip."),
                                                   folders.isEmpty() ? QDir::homePath() : folders.last(),
                                                   QStringLiteral("Applications (*.desktop)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Exclude"));
    dialog->setSidebarUrls([&folders] {
        QList<QUrl> urls;
        for (const auto& folder : folders) urls << QUrl::fromLocalFile(folder);
        return urls;
    }());
    dialog->open();
    auto closing = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await std::move(closing);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    co_return desktopIdOfEntryFile(dialog->selectedFiles().first());
}

}  // namespace vantorel::app_onboarding
