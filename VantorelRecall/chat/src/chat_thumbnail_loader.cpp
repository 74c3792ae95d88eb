#include "vantorel/chat/chat_thumbnail_loader.hpp"

namespace vantorel::chat {
namespace {

QCoro::Task<> loadThumbnail(QPointer<overlay::RecallImageRepository> repository, QString momentID,
                            timeline::BytesDone done) {
    if (repository.isNull()) {
        done(std::nullopt);
        co_return;
    }
    auto payload = co_await repository->thumbnail(momentID.toStdString());
    if (!payload) {
        done(std::nullopt);
        co_return;
    }
    done(std::move(payload->bytes));
}

}  // namespace

ChatThumbnailLoader::ChatThumbnailLoader(timeline::BytesLoader loader, QObject* parent)
    : QObject(parent), loader_(std::move(loader)) {}

ChatThumbnailLoader* ChatThumbnailLoader::overRepository(overlay::RecallImageRepository* repository, QObject* parent) {
    auto load = [repository = QPointer(repository)](const QString& momentID, timeline::BytesDone done) {
        [[maybe_unused]] auto task = loadThumbnail(repository, momentID, std::move(done));
    };
    return new ChatThumbnailLoader(std::move(load), parent);
}

}  // namespace vantorel::chat
