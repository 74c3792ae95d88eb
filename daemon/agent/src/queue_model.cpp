#include "vantorel/agent/queue_model.hpp"

#include <array>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "vantorel/common/bounded_channel.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/harness/run_hand_over.hpp"

namespace vantorel::agent {

namespace {

using namespace asio::experimental::awaitable_operators;
using harness::ModelError;
using harness::ModelReply;

// How a job ended for this round: what the queue's wait said, or none when the turn stopped it.
using JobEnd = std::optional<std::expected<models::JobSnapshot, models::QueueError>>;

// The parts of a round that exist only while it streams; created and dropped together, the
// sink's registration going with them.
struct Streaming {
    models::LlmDeltaReceiver receiver;
    models::LlmTokenSinkGuard registration;
    harness::StreamDeltaSender forward;
};

asio::awaitable<void> watch_job(const models::ModelQueue& queue, const std::string& job_id,
                                const harness::CancelToken& cancel, harness::HandOver<JobEnd>& end) {
    auto raced = co_await (queue.wait(job_id) || cancel.cancelled());
    if (raced.index() == 0) {
        end.put(JobEnd(std::get<0>(std::move(raced))));
    } else {
        end.put(JobEnd());  // CancelIfAbandoned cancels the job
    }
    co_await end.released();
}

// Passes every delta on before it takes the job's end, so nothing buffered at the end is lost.
asio::awaitable<void> forward_until_end(std::optional<Streaming>& streaming, harness::HandOver<JobEnd>& end,
                                        std::optional<JobEnd>& result) {
    bool reading = streaming.has_value();
    for (;;) {
        if (reading) {
            if (auto delta = streaming->receiver.try_receive()) {
                harness::StreamDelta passed{std::move(delta->text), delta->reasoning};
                if (!co_await streaming->forward.send(std::move(passed))) {
                    // The runner stopped listening: stop streaming, keep waiting for the end.
                    streaming.reset();
                    reading = false;
                }
                continue;
            }
        }
        const auto changed = end.watch();
        if ((result = end.take())) break;
        if (reading) {
            auto woke = co_await (streaming->receiver.readable() || changed.changed());
            if (woke.index() == 0 && !std::get<0>(woke)) reading = false;
        } else {
            co_await changed.changed();
        }
    }
    end.release();
}

// A round that ends, or is abandoned, before its job has ended takes the job down with it, so
// no job the turn gave up on keeps the model busy.
class CancelIfAbandoned {
public:
    CancelIfAbandoned(const models::ModelQueue& queue, std::string job_id)
        : queue_(queue), job_id_(std::move(job_id)) {}
    CancelIfAbandoned(const CancelIfAbandoned&) = delete;
    CancelIfAbandoned& operator=(const CancelIfAbandoned&) = delete;
    ~CancelIfAbandoned() {
        if (!ended_) (void)queue_.cancel(job_id_);
    }
    [[nodiscard]] const std::string& job_id() const noexcept { return job_id_; }
    void ended() noexcept { ended_ = true; }

private:
    const models::ModelQueue& queue_;
    const std::string job_id_;
    bool ended_ = false;
};

// The queue refuses a job by the kind of its error: with no language-model adapter there is no
// model to run; any other refusal is shown with its text.
ModelError refusal_of(const models::QueueError& error) {
    if (error.kind() == models::QueueError::Kind::MissingAdapter) return ModelError::unavailable();
    return ModelError::failed(error.text());
}

ModelReply reply_of(const JobEnd& end) {
    if (!end) return std::unexpected(ModelError::stopped());
    if (!*end) return std::unexpected(ModelError::failed((*end).error().text()));
    const models::JobSnapshot& job = **end;
    if (job.state == models::JobState::Done) {
        const auto* output = job.output ? std::get_if<models::LlmOutput>(&*job.output) : nullptr;
        if (output == nullptr) return std::unexpected(ModelError::failed("wrong llm output type"));
        if (common::trim_white_space(output->text).empty())
            return std::unexpected(ModelError::failed("empty llm text"));
        return output->text;
    }
    if (!job.last_error) {
        return std::unexpected(
            ModelError::failed(fmt::format("llm job ended as {}", models::diagnostic_name(job.state))));
    }
    // An adapter that has no model to run (none configured, none installed, none the endpoint
    // knows) says so by its kind; every other failure is shown with its text.
    if (job.last_error->adapter_kind == models::AdapterError::Kind::AssetMissing) {
        return std::unexpected(ModelError::unavailable());
    }
    return std::unexpected(ModelError::failed(job.last_error->text));
}

}  // namespace

asio::awaitable<ModelReply> QueueModel::generate(std::string_view system, std::string_view prompt,
                                                 std::span<const harness::Message> messages,
                                                 const harness::TurnConfig& config, std::uint64_t,
                                                 harness::StreamDeltaSender deltas) {
    models::LlmInput input{std::string(prompt), std::string(system), {}};
    input.messages.reserve(messages.size());
    for (const auto& message : messages) input.messages.push_back(to_model_message(message));

    // Installed before the job's first attempt starts, so no delta is produced unheard.
    std::optional<Streaming> streaming;
    auto listen = [this, &streaming, &deltas](const std::string& job_id) {
        if (token_sink_ == nullptr) return;
        auto [sender, receiver] = common::make_bounded_channel<models::LlmDelta>(models::kLlmDeltaChannelRoom);
        streaming.emplace(Streaming{std::move(receiver), token_sink_->install(job_id, std::move(sender)), deltas});
    };
    const auto priority = lease_ ? models::JobPriority::leased(*lease_) : models::JobPriority::interactive();
    auto submitted =
        queue_.submit_prepared(std::move(input), priority, std::move(listen), co_await asio::this_coro::executor);
    if (!submitted) co_return std::unexpected(refusal_of(submitted.error()));

    CancelIfAbandoned job(queue_, std::move(*submitted));
    job_id_ = job.job_id();
    harness::HandOver<JobEnd> end;
    std::optional<JobEnd> result;
    co_await (watch_job(queue_, job.job_id(), config.cancel, end) || forward_until_end(streaming, end, result));
    streaming.reset();
    job_id_.clear();
    if (!result) co_return std::unexpected(ModelError::stopped());
    if (*result && **result) job.ended();
    co_return reply_of(*result);
}

bool QueueModel::waits_for_model() const {
    if (job_id_.empty()) return false;
    const auto job = queue_.get(job_id_);
    return job && job->state == models::JobState::Pending && !job->last_error;
}

models::ChatMessage to_model_message(const harness::Message& message) {
    static constexpr std::array<std::string_view, 3> roles = {"system", "user", "assistant"};
    return {std::string(roles[static_cast<std::size_t>(message.role)]), message.content};
}

}  // namespace vantorel::agent
