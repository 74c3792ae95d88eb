// Recognised text shared between byte-identical stills of one session. OCR is the largest cost
// of recording, and while a user reads, consecutive stills are often the same JPEG: a still
// whose content hash matches one stored earlier takes that still's OCR outcome (its text and
// regions, or its failure) instead of running the worker again. The first still of a hash
// owns the outcome and must publish it; a publisher dropped unpublished publishes "no text",
// so no later still waits for ever.
// Threading: safe from any thread; waits suspend the task, never its thread.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/common/blake3.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/models/model_output.hpp"

namespace vantorel::daemon {

struct OcrResult {
    std::string text;
    std::vector<models::OcrRegion> regions;
    // The name of the model adapter that ran the job, stored as the evidence's model version.
    std::string adapter;

    bool operator==(const OcrResult&) const = default;
};

// The OCR outcome of one still, once known.
class SharedStillText {
public:
    void publish(std::optional<OcrResult> result);
    // The outcome, waiting until it is published.
    [[nodiscard]] asio::awaitable<std::optional<OcrResult>> wait() const;

private:
    mutable common::Mutex mutex_;
    bool published_ GUARDED_BY(mutex_) = false;
    std::optional<OcrResult> result_ GUARDED_BY(mutex_);
    common::ChangeBroadcast changed_;
};

// The owner's end: publishes "no text" when dropped unpublished.
class StillTextPublisher {
public:
    explicit StillTextPublisher(std::shared_ptr<SharedStillText> text) : text_(std::move(text)) {}
    StillTextPublisher(StillTextPublisher&& other) noexcept = default;
    StillTextPublisher& operator=(StillTextPublisher&& other) noexcept;
    StillTextPublisher(const StillTextPublisher&) = delete;
    ~StillTextPublisher();

    void publish(std::optional<OcrResult> result);

private:
    std::shared_ptr<SharedStillText> text_;
};

// The stills of one session by content hash, the most recent kCapacity hashes.
class StillTextReuse {
public:
    static constexpr std::size_t kCapacity = 64;

    struct Claim {
        // Set when an earlier still had these bytes: its outcome, to wait for.
        std::shared_ptr<SharedStillText> earlier;
        // Set otherwise: this still runs OCR and publishes through it.
        std::optional<StillTextPublisher> publisher;
    };

    [[nodiscard]] Claim claim(const common::Blake3Hash& hash);

private:
    common::Mutex mutex_;
    std::deque<std::pair<common::Blake3Hash, std::shared_ptr<SharedStillText>>> entries_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::daemon
