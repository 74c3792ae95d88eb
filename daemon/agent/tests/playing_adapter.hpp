// A language-model adapter for tests over the real model queue: it plays a script of calls,
// streaming each call's deltas through the token sink, and can stall until its job is cancelled.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_adapter.hpp"
#include "vantorel/models/model_queue.hpp"

namespace vantorel::agent::testing {

// One scripted language-model call: the deltas it streams through the token sink, then its answer.
struct Play {
    std::vector<models::LlmDelta> deltas;
    models::AdapterResult answer;
    // Waits for the job's cancellation before it answers.
    bool stalls = false;
};

// A language-model adapter for the real queue that plays its script one call after another.
class PlayingAdapter final : public models::ModelAdapter {
public:
    PlayingAdapter(std::vector<Play> script, models::LlmTokenSink sink)
        : script_(std::move(script)), sink_(std::move(sink)) {}

    [[nodiscard]] models::ModelCapability capability() const override { return models::ModelCapability::Llm; }
    [[nodiscard]] std::string_view name() const override { return "playing"; }

    asio::awaitable<models::AdapterResult> execute(std::string job_id, models::ModelInput input,
                                                   models::Cancellation cancellation) override {
        Play play;
        {
            common::LockGuard lock(mutex_);
            play = script_.at(std::min(inputs_.size(), script_.size() - 1));
            inputs_.push_back(std::get<models::LlmInput>(std::move(input)));
        }
        started_.notify();
        if (auto sender = sink_.take(job_id)) {
            for (auto& delta : play.deltas) {
                if (!co_await sender->send(std::move(delta))) break;
            }
        }
        if (play.stalls) {
            co_await cancellation.cancelled();
            co_return std::unexpected(models::AdapterError::cancelled());
        }
        co_return play.answer;
    }

    [[nodiscard]] std::vector<models::LlmInput> inputs() const {
        common::LockGuard lock(mutex_);
        return inputs_;
    }
    asio::awaitable<void> until_started(std::size_t calls) {
        for (;;) {
            const auto subscription = started_.subscribe();
            if (inputs().size() >= calls) co_return;
            co_await subscription.changed();
        }
    }

private:
    const std::vector<Play> script_;
    models::LlmTokenSink sink_;
    mutable common::Mutex mutex_;
    std::vector<models::LlmInput> inputs_ GUARDED_BY(mutex_);
    common::ChangeBroadcast started_;
};

inline models::AdapterResult llm_text(std::string text) {
    return models::ModelOutput(models::LlmOutput{std::move(text)});
}

struct Bench {
    explicit Bench(std::vector<Play> script)
        : adapter(std::make_shared<PlayingAdapter>(std::move(script), sink)),
          queue(*models::ModelQueue::create(io.get_executor(), {adapter},
                                            {.retry_delay = std::chrono::milliseconds(1), .max_attempts = 1})) {}

    asio::io_context io;
    models::LlmTokenSink sink;
    std::shared_ptr<PlayingAdapter> adapter;
    models::ModelQueue queue;
};

}  // namespace vantorel::agent::testing
