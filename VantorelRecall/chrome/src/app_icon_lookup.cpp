#include "vantorel/chrome/app_icon_lookup.hpp"

#include <QtGui/QImageReader>

#include <mutex>

#include "vantorel/screen/application_id.hpp"

namespace vantorel::chrome {
namespace {

constexpr int scalableEdge = 256;
constexpr int bitmapEdgeLimit = 512;

std::optional<QImage> readIcon(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize natural = reader.size();
    const bool scalable = reader.format() == "svg" || reader.format() == "svgz";
    if (scalable && natural.isValid()) {
        reader.setScaledSize(natural.scaled(scalableEdge, scalableEdge, Qt::KeepAspectRatio));
    } else if (natural.width() > bitmapEdgeLimit || natural.height() > bitmapEdgeLimit) {
        reader.setScaledSize(natural.scaled(bitmapEdgeLimit, bitmapEdgeLimit, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace

AppIconLookup::AppIconLookup(Workspace workspace, shell::ClientCalls calls)
    : calls_(std::move(calls)), workspace_(std::move(workspace)), cache_(cacheLimits), resolver_(*calls_) {}

std::optional<std::optional<QImage>> AppIconLookup::cachedIcon(const QString& desktopId) const {
    if (desktopId.isEmpty()) return std::optional<QImage>();
    const common::LockGuard lock(mutex_);
    const QImage* cached = cache_.find(desktopId);
    if (!cached) return std::nullopt;
    return cached->isNull() ? std::optional<QImage>() : std::optional(*cached);
}

std::optional<QImage> AppIconLookup::icon(const QString& desktopId) {
    if (auto cached = cachedIcon(desktopId)) return *cached;
    auto found = workspace_(desktopId);
    const common::LockGuard lock(mutex_);
    if (found) {
        cache_.insert(desktopId, *found, static_cast<std::size_t>(found->sizeInBytes()));
    } else {
        cache_.insert(desktopId, QImage());
    }
    return found;
}

QCoro::Task<std::optional<QImage>> AppIconLookup::iconAsync(QString desktopId) {
    if (auto cached = cachedIcon(desktopId)) co_return *cached;
    co_return co_await resolve(std::move(desktopId));
}

QCoro::Task<std::optional<QImage>> AppIconLookup::resolve(QString desktopId) {
    if (auto cached = cachedIcon(desktopId)) co_return *cached;
    auto lookUp = [this, desktopId] { return icon(desktopId); };
    co_return co_await resolver_.run(desktopId, std::move(lookUp));
}

struct DesktopIconWorkspace::Index {
    std::once_flag loaded;
    screen::DesktopEntryIndex entries;
};

DesktopIconWorkspace::DesktopIconWorkspace(std::vector<std::filesystem::path> dataDirs, std::string theme)
    : dataDirs_(std::move(dataDirs)), theme_(std::move(theme)), index_(std::make_shared<Index>()) {}

std::optional<QImage> DesktopIconWorkspace::operator()(const QString& desktopId) const {
    std::call_once(index_->loaded, [this] { index_->entries = screen::DesktopEntryIndex::load(dataDirs_); });
    const auto* entry = index_->entries.find_id(desktopId.toStdString());
    if (!entry || !entry->icon) return std::nullopt;
    const auto file = screen::desktop_icon_file(*entry->icon, dataDirs_, theme_);
    if (!file) return std::nullopt;
    return readIcon(*file);
}

}  // namespace vantorel::chrome
