// An in-process model adapter for queue tests: each execute() is one numbered call that is
// recorded when it starts and, when the adapter holds its calls, waits until the test releases
// that call (or, when it heeds cancellation, until the job is cancelled). The answer of each
// call comes from a function of the call number.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/models/model_adapter.hpp"

namespace vantorel::models::testing {

// RunAtOnce answers without suspending; Yielding suspends a few times first, so calls on a
// multi-threaded runtime overlap unless something keeps them apart.
enum class Calls : std::uint8_t { RunAtOnce, Yielding, Held, HeldIgnoringCancellation };

class ScriptedAdapter final : public ModelAdapter {
public:
    using Answer = std::function<AdapterResult(std::size_t call)>;

    ScriptedAdapter(ModelCapability capability, std::string name, Calls calls, Answer answer)
        : capability_(capability), name_(std::move(name)), calls_(calls), answer_(std::move(answer)) {}

    [[nodiscard]] ModelCapability capability() const override { return capability_; }
    [[nodiscard]] std::string_view name() const override { return name_; }

    asio::awaitable<AdapterResult> execute(std::string job_id, ModelInput, Cancellation cancellation) override {
        using namespace asio::experimental::awaitable_operators;
        std::size_t call = 0;
        {
            std::lock_guard lock(mutex_);
            call = started_.size();
            started_.push_back(job_id);
            const auto now = ++running_;
            most_running_ = std::max(most_running_, now);
        }
        progress_.notify();
        if (calls_ == Calls::Yielding) {
            for (int i = 0; i < 20; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
        while (calls_ == Calls::Held || calls_ == Calls::HeldIgnoringCancellation) {
            const auto subscription = progress_.subscribe();
            {
                std::lock_guard lock(mutex_);
                if (released_.contains(call)) break;
            }
            if (calls_ == Calls::Held && cancellation.is_cancelled()) {
                finish();
                co_return std::unexpected(AdapterError::cancelled());
            }
            if (calls_ == Calls::Held) {
                co_await (subscription.changed() || cancellation.cancelled());
            } else {
                co_await subscription.changed();
            }
        }
        finish();
        co_return answer_(call);
    }

    void release(std::size_t call) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(call);
        }
        progress_.notify();
    }

    [[nodiscard]] std::vector<std::string> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    [[nodiscard]] std::size_t most_running() const {
        std::lock_guard lock(mutex_);
        return most_running_;
    }

    // Completes once `count` calls have started.
    asio::awaitable<void> until_started(std::size_t count) {
        for (;;) {
            const auto subscription = progress_.subscribe();
            if (started().size() >= count) co_return;
            co_await subscription.changed();
        }
    }

private:
    void finish() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        progress_.notify();
    }

    const ModelCapability capability_;
    const std::string name_;
    const Calls calls_;
    const Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> started_;
    std::set<std::size_t> released_;
    std::size_t running_ = 0;
    std::size_t most_running_ = 0;
    common::ChangeBroadcast progress_;
};

inline ScriptedAdapter::Answer always(AdapterResult result) {
    return [result = std::move(result)](std::size_t) { return result; };
}

inline ModelInput input_of(ModelCapability capability) {
    switch (capability) {
        case ModelCapability::Ocr:
            return OcrInput{.image_path = "/still.jpg"};
        case ModelCapability::Asr:
            return AsrInput{.audio_path = "/audio.m4a"};
        case ModelCapability::Embedding:
            return EmbeddingInput{.text = "text"};
        case ModelCapability::Llm:
            return LlmInput{.prompt = "prompt"};
    }
    return EmbeddingInput{};
}

}  // namespace vantorel::models::testing
