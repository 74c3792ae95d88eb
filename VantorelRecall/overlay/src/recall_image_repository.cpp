#include "vantorel/overlay/recall_image_repository.hpp"

#include "vantorel/shell/load_scope.hpp"

#include <QtCore/QPointer>

#include <charconv>
#include <string_view>

namespace vantorel::overlay {
namespace {

using recall_client::DaemonClientError;

constexpr std::string_view posterPrefix = "gop-poster:";
constexpr std::string_view exactPrefix = "gop:";

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace

RecallImageRepository::RecallImageRepository(std::shared_ptr<Daemon> daemon, shell::ClientCalls calls, QObject* parent)
    : QObject(parent),
      calls_(std::move(calls)),
      daemon_(std::move(daemon)),
      cache_(cacheLimits, shell::zeroBytes<std::vector<std::uint8_t>>),
      inFlight_(*calls_) {}

RecallImageRepository::Bytes RecallImageRepository::fetch(Daemon& daemon, const std::string& artifactID) {
    std::string_view rest = artifactID;
    std::string mode;
    if (rest.starts_with(posterPrefix)) {
        rest.remove_prefix(posterPrefix.size());
        mode = "poster";
    } else if (rest.starts_with(exactPrefix)) {
        rest.remove_prefix(exactPrefix.size());
        mode = "exact";
    } else {
        auto payload = daemon.artifact(artifactID);
        if (!payload) return std::unexpected(payload.error());
        return copyOf(payload->bytes.span());
    }
    const auto hash = rest.find('#');
    if (hash == std::string_view::npos || hash == 0 || hash + 1 == rest.size()) {
        return std::unexpected(DaemonClientError::invalidResponse());
    }
    const auto segment = rest.substr(0, hash);
    const auto number = rest.substr(hash + 1);
    std::uint16_t index = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::unexpected(DaemonClientError::invalidResponse());
    }
    auto payload = daemon.gopFrame(std::string(segment), index, mode);
    if (!payload) return std::unexpected(payload.error());
    return copyOf(payload->bytes.span());
}

QCoro::Task<RecallImageRepository::Bytes> RecallImageRepository::data(std::string artifactID) {
    if (const auto* cached = cache_.find(artifactID)) co_return *cached;
    // The bytes go back to the caller either way; only a repository that holds on keeps them.
    const shell::LoadScope scope(*calls_, this, generation_);
    auto fetchOne = [daemon = daemon_, artifactID] { return RecallImageRepository::fetch(*daemon, artifactID); };
    auto result = co_await inFlight_.run(artifactID, std::move(fetchOne));
    if (result && scope.isCurrent()) cache_.insert(artifactID, *result, result->size());
    co_return result;
}

QCoro::Task<recall_client::ClientResult<recall_client::ArtifactPayload>> RecallImageRepository::thumbnail(
    std::string momentID) {
    // The reply is the caller's, whatever becomes of the repository meanwhile.
    const shell::LoadScope unowned(*calls_);
    auto reply = co_await unowned.call(
        [](const auto& daemon, const std::string& id) { return daemon->thumbnail(id, std::nullopt); }, daemon_,
        momentID);
    co_return std::move(*reply);
}

QCoro::Task<recall_client::ClientResult<recall_client::OcrEvidence>> RecallImageRepository::ocrEvidence(
    std::string momentID) {
    const shell::LoadScope unowned(*calls_);
    auto reply = co_await unowned.call(
        [](const auto& daemon, const std::string& id) { return daemon->evidenceOcr(id); }, daemon_, momentID);
    co_return std::move(*reply);
}

QCoro::Task<recall_client::ClientResult<recall_client::RecallMoment>> RecallImageRepository::moment(
    std::string momentID) {
    const shell::LoadScope unowned(*calls_);
    auto reply = co_await unowned.call([](const auto& daemon, const std::string& id) { return daemon->moment(id); },
                                       daemon_, momentID);
    co_return std::move(*reply);
}

void RecallImageRepository::clearSensitiveData() {
    generation_.advance();
    inFlight_.clear();
    cache_.clear();
}

}  // namespace vantorel::overlay
