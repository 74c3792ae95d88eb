// How streamed text gets out of a running language-model job. A caller that wants partial
// output registers the sending end of a bounded channel under the job id before it submits
// the job; the job's generator takes it out when the job starts and sends LlmDelta values into
// it, waiting while the channel is full. The guard install() returns removes a registration
// that was never taken (a job that failed before it started) when the caller is done.
// Threading: a cheap handle; clones share one map, safe from any thread. The map's lock is
// held only for one insert or one removal.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/common/bounded_channel.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::models {

struct LlmDelta {
    // Never empty when sent.
    std::string text;
    // True for the model's thinking text, false for answer text.
    bool reasoning = false;
};

using LlmDeltaSender = common::ChannelSender<LlmDelta>;
using LlmDeltaReceiver = common::ChannelReceiver<LlmDelta>;

// The room the agent gives each model call's channel.
inline constexpr std::size_t kLlmDeltaChannelRoom = 64;

class LlmTokenSinkGuard;

class LlmTokenSink {
public:
    LlmTokenSink() : entries_(std::make_shared<Entries>()) {}

    // Replaces (and so closes, once no other copy exists) a sender already registered for the id.
    [[nodiscard]] LlmTokenSinkGuard install(const std::string& request_id, LlmDeltaSender sender) const;
    // Removes the id's sender and hands it to the job.
    [[nodiscard]] std::optional<LlmDeltaSender> take(const std::string& request_id) const;

private:
    friend class LlmTokenSinkGuard;
    struct Entries {
        common::Mutex mutex;
        std::map<std::string, LlmDeltaSender> senders GUARDED_BY(mutex);
    };

    std::shared_ptr<Entries> entries_;
};

class LlmTokenSinkGuard {
public:
    LlmTokenSinkGuard(LlmTokenSinkGuard&& other) noexcept
        : request_id_(std::move(other.request_id_)), sink_(std::exchange(other.sink_, std::nullopt)) {}
    LlmTokenSinkGuard& operator=(LlmTokenSinkGuard&&) = delete;
    LlmTokenSinkGuard(const LlmTokenSinkGuard&) = delete;
    LlmTokenSinkGuard& operator=(const LlmTokenSinkGuard&) = delete;
    // Drops the registration if the job never took it; a taken channel is left alone.
    ~LlmTokenSinkGuard();

private:
    friend class LlmTokenSink;
    LlmTokenSinkGuard(std::string request_id, LlmTokenSink sink)
        : request_id_(std::move(request_id)), sink_(std::move(sink)) {}

    std::string request_id_;
    std::optional<LlmTokenSink> sink_;
};

}  // namespace vantorel::models
