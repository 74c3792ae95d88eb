// The bytes the overlay shows: stills (JPEG artifacts and single frames of packed segments),
// audio, thumbnails and a moment's OCR evidence, from the daemon. Recently fetched artifact bytes
// stay in a cache bounded by count and bytes; concurrent asks for one artifact share one fetch;
// clearing overwrites every cached buffer with zeros.
// GUI thread only; fetches run on the client-call pool.
#pragma once

#include "vantorel/recall_client/daemon_services.hpp"
#include "vantorel/shell/generation_counter.hpp"
#include "vantorel/shell/lru_cache.hpp"
#include "vantorel/shell/single_flight.hpp"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::overlay {

class RecallImageRepository : public QObject {
    Q_OBJECT

public:
    using Daemon = recall_client::RecallDaemonServing;
    using Bytes = recall_client::ClientResult<std::vector<std::uint8_t>>;
    static constexpr shell::CacheLimits cacheLimits{128, 536'870'912};

    // Its requests run on `calls`, the root's client-call pool (or, built without a root, a pool of
    // its own).
    explicit RecallImageRepository(std::shared_ptr<Daemon> daemon, shell::ClientCalls calls = {},
                                   QObject* parent = nullptr);

    // A copy of the artifact's bytes; "gop:<segment>#<index>" and "gop-poster:<segment>#<index>"
    // name one frame of a packed segment.
    QCoro::Task<Bytes> data(std::string artifactID);
    QCoro::Task<recall_client::ClientResult<recall_client::ArtifactPayload>> thumbnail(std::string momentID);
    QCoro::Task<recall_client::ClientResult<recall_client::OcrEvidence>> ocrEvidence(std::string momentID);
    // The moment with its OCR text and transcript, which the timeline leaves out; not cached here.
    QCoro::Task<recall_client::ClientResult<recall_client::RecallMoment>> moment(std::string momentID);
    void clearSensitiveData();

    // The request one identifier stands for, without asking anyone (public for its tests).
    static Bytes fetch(Daemon& daemon, const std::string& artifactID);

private:
    const shell::ClientCalls calls_;
    std::shared_ptr<Daemon> daemon_;
    shell::LruCache<std::string, std::vector<std::uint8_t>> cache_;
    shell::SingleFlight<std::string, Bytes> inFlight_;
    shell::GenerationCounter generation_;
};

}  // namespace vantorel::overlay
