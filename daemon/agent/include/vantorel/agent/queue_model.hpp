// The model side of every agent turn: one round is one language-model job on the daemon's
// model queue, whose streamed text, when a token sink is given, is passed on to the runner as
// it arrives. The queue does the gating, retrying and timing; this adds none of its own. The
// round's end is decided by kinds: a queue with no language-model adapter (`MissingAdapter`) or
// a job whose adapter had no model to run (`AssetMissing`, kept with the job's error) ends it
// Unavailable; every other failure ends it Failed with its error's text.
// Threading: a small record of borrowed parts; one round at a time per turn, any number of
// turns at once over the same queue and sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/harness/message.hpp"
#include "vantorel/harness/run.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_input.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::agent {

class QueueModel final : public harness::ModelSurface {
public:
    // `lease`: the id of an LLM lease the caller holds across its rounds, or none for an
    // ordinary submission. Without a token sink nothing streams; the reply comes whole.
    QueueModel(const models::ModelQueue& queue, std::optional<std::uint64_t> lease,
               const models::LlmTokenSink* token_sink) noexcept
        : queue_(queue), lease_(lease), token_sink_(token_sink) {}

    [[nodiscard]] asio::awaitable<harness::ModelReply> generate(std::string_view system, std::string_view prompt,
                                                                std::span<const harness::Message> messages,
                                                                const harness::TurnConfig& config, std::uint64_t round,
                                                                harness::StreamDeltaSender deltas) override;
    // While the round's job is pending, before its first attempt has failed: it waits for the
    // language-model gate.
    [[nodiscard]] bool waits_for_model() const override;

private:
    const models::ModelQueue& queue_;
    // The job of the round under way; empty between rounds.
    std::string job_id_;
    std::optional<std::uint64_t> lease_;
    const models::LlmTokenSink* token_sink_;
};

[[nodiscard]] models::ChatMessage to_model_message(const harness::Message& message);

}  // namespace vantorel::agent
