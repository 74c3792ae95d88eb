// Application icons by desktop-entry id, the id the capture helper records for a window's
// application. Every result, found or not, stays in the lookup's cache (a miss as the absent
// marker, so an uninstalled application costs one look-up), and concurrent asks for one id share
// one look-up. Views draw what `cachedIcon` knows at once and ask `iconAsync` only for an id it
// does not know yet.
// Threading: cachedIcon and icon may be called from any thread (icon blocks on the file system,
// so never from the GUI thread); iconAsync and resolve run on the GUI thread, their look-ups on
// the client-call pool it was handed (or, built without one, on a pool of its own). An instance outlives every look-up
// it started: the composition root holds the application's one, which the icon items QML makes read through their
// engine (shell::EngineServices).
#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/shell/lru_cache.hpp"
#include "vantorel/shell/single_flight.hpp"

namespace vantorel::chrome {

class AppIconLookup {
public:
    // The blocking query behind a miss: the application's icon, or none when no application has
    // this id.
    using Workspace = std::function<std::optional<QImage>(const QString& desktopId)>;
    static constexpr shell::CacheLimits cacheLimits{1024, 134'217'728};

    explicit AppIconLookup(Workspace workspace, shell::ClientCalls calls = {});

    // What the cache knows of the id: none when it has not been looked up yet; otherwise its icon,
    // or none for an id no application has (the empty id among them).
    [[nodiscard]] std::optional<std::optional<QImage>> cachedIcon(const QString& desktopId) const;
    [[nodiscard]] std::optional<QImage> icon(const QString& desktopId);
    [[nodiscard]] QCoro::Task<std::optional<QImage>> iconAsync(QString desktopId);
    // The single-flight resolver: one running query per id, however many ask.
    [[nodiscard]] QCoro::Task<std::optional<QImage>> resolve(QString desktopId);

private:
    const shell::ClientCalls calls_;
    Workspace workspace_;
    mutable common::Mutex mutex_;
    // A null image is the absent marker; it never leaves this class.
    mutable shell::LruCache<QString, QImage> cache_ GUARDED_BY(mutex_);
    shell::SingleFlight<QString, std::optional<QImage>> resolver_;
};

// The application's lookup's query: the desktop entry with the id (the index is read once, on the first
// query), its Icon value as a file of `theme`, hicolor or the pixmaps, read as an image no larger
// than 256 × 256 pixels for a scalable icon and 512 × 512 for a bitmap.
class DesktopIconWorkspace {
public:
    DesktopIconWorkspace(std::vector<std::filesystem::path> dataDirs, std::string theme);
    std::optional<QImage> operator()(const QString& desktopId) const;

private:
    struct Index;
    std::vector<std::filesystem::path> dataDirs_;
    std::string theme_;
    std::shared_ptr<Index> index_;
};

}  // namespace vantorel::chrome
