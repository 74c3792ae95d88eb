#include "vantorel/mlx_vlm/model_runtime.hpp"

#include <algorithm>
#include <chrono>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/mlx_vlm/output_cleanup.hpp"
#include "vantorel/mlx_vlm/snapshot.hpp"

namespace vantorel::mlx_vlm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDefaultMaxTokens = 512;
constexpr std::int64_t kMaxTokensLimit = 4096;

std::int64_t whole_milliseconds(Clock::duration elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// True when `text` begins with `prefix` character by character: a combining mark that joined
// the prefix's last character makes it no longer a prefix.
bool begins_with_characters(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    return text.starts_with(prefix) &&
           common::truncate_graphemes(text, common::count_graphemes(prefix)).size() == prefix.size();
}

std::size_t size_of(const std::optional<std::string>& instructions, const std::vector<Message>& turns) {
    std::size_t bytes = instructions ? instructions->size() : 0;
    for (const auto& turn : turns) bytes += turn.role.size() + turn.content.size();
    return bytes;
}

// The conversation before the request's new user message, as a kept session would have seen
// it: its user and assistant turns (the first system message is the instructions).
std::vector<Message> earlier_turns(const std::vector<Message>& messages, std::size_t last_user) {
    std::vector<Message> turns;
    for (std::size_t i = 0; i < last_user; ++i) {
        if (messages[i].role == "user" || messages[i].role == "assistant") turns.push_back(messages[i]);
    }
    return turns;
}

}  // namespace

MlxModelRuntime::~MlxModelRuntime() {
    {
        const common::LockGuard lock(mutex_);
        if (active_task_) active_task_->cancel.raise();
    }
    if (generation_thread_.joinable()) generation_thread_.join();
}

std::expected<std::int64_t, WorkerFailure> MlxModelRuntime::load(const std::filesystem::path& model_dir) {
    const common::LockGuard lock(mutex_);
    if (model_) return 0;
    if (auto valid = validate_local_snapshot(model_dir); !valid) return std::unexpected(valid.error());
    const auto start = common::steady_now();
    auto model = runtime_.load(model_dir);
    if (!model) return std::unexpected(model.error());
    model_ = std::move(*model);
    return whole_milliseconds(common::steady_now() - start);
}

void MlxModelRuntime::start_generate(const MlxWorkerRequest& request) {
    const common::LockGuard lock(mutex_);
    if (active_task_) {
        writer_.send(MlxWorkerResponse::failure(request.request_id, "only one generate request may run at a time"));
        return;
    }
    if (!model_) {
        writer_.send(MlxWorkerResponse::failure(request.request_id, "load must complete before generate"));
        return;
    }
    // With no active task the previous generation has passed its last use of the lock.
    if (generation_thread_.joinable()) generation_thread_.join();
    auto task = std::make_shared<Task>();
    task->request_id = request.request_id;
    active_task_ = task;
    generation_thread_ = std::thread(&MlxModelRuntime::generate, this, request, std::move(task));
}

void MlxModelRuntime::cancel(const std::string& request_id) {
    common::UniqueLock lock(mutex_);
    if (!active_task_ || active_task_->request_id != request_id) {
        lock.unlock();
        writer_.send(MlxWorkerResponse::failure(request_id, "request is not active"));
        return;
    }
    const auto task = active_task_;
    task->cancel.raise();
    task_finished_.wait(lock, [&]() REQUIRES(mutex_) { return task->finished; });
    if (active_task_ == task) active_task_.reset();
    lock.unlock();
    writer_.send({.kind = "cancelled", .request_id = request_id});
}

std::expected<MlxModelRuntime::SessionChoice, WorkerFailure> MlxModelRuntime::choose_session(
    const MlxWorkerRequest& request, const std::optional<std::string>& instructions, std::vector<Message> history) {
    const common::LockGuard lock(mutex_);
    if (request.use_kv_cache && kept_session_ && kept_session_->instructions == instructions &&
        kept_session_->turns == history) {
        SessionChoice choice{.session = std::move(kept_session_->session),
                             .reused = true,
                             .keep = true,
                             .instructions = instructions,
                             .turns = std::move(kept_session_->turns)};
        kept_session_.reset();
        return choice;
    }
    // A request that asks for the cache starts the one session kept from now on.
    if (request.use_kv_cache) kept_session_.reset();
    GenerationParameters parameters;
    parameters.max_tokens =
        std::clamp(request.max_tokens.value_or(kDefaultMaxTokens), std::int64_t{1}, kMaxTokensLimit);
    auto session = runtime_.make_session(model_, instructions, parameters, SessionOptions{});
    if (!session) return std::unexpected(session.error());
    return SessionChoice{.session = std::move(*session),
                         .reused = false,
                         .keep = request.use_kv_cache,
                         .instructions = instructions,
                         .turns = {}};
}

std::expected<MlxWorkerResponse, WorkerFailure> MlxModelRuntime::run_turn(const MlxWorkerRequest& request, Task& task,
                                                                          SessionChoice& choice) {
    const auto& messages = request.messages;
    std::optional<std::string> instructions;
    if (const auto system = std::ranges::find(messages, "system", &Message::role); system != messages.end()) {
        instructions = system->content;
    }
    const auto last_user = std::ranges::find(messages.rbegin(), messages.rend(), "user", &Message::role);
    if (last_user == messages.rend() || common::trim_white_space(last_user->content).empty()) {
        return std::unexpected(WorkerFailure{"generate requires a non-empty user message"});
    }
    const auto user_index = static_cast<std::size_t>(messages.rend() - last_user) - 1;
    auto chosen = choose_session(request, instructions, earlier_turns(messages, user_index));
    if (!chosen) return std::unexpected(chosen.error());
    choice = std::move(*chosen);

    UserTurn turn{.prompt = last_user->content, .images = {}};
    for (const auto& image : request.images) {
        std::error_code ignored;
        if (!std::filesystem::exists(image, ignored)) {
            return std::unexpected(WorkerFailure{"image does not exist: " + image});
        }
        turn.images.emplace_back(image);
    }

    const auto start = common::steady_now();
    std::string raw;
    std::string sent;
    const auto streamed = choice.session->stream(
        turn,
        [&](std::string_view chunk) {
            if (task.cancel.raised()) return;
            raw.append(chunk);
            std::string cleaned = normalize_model_output(raw);
            if (!begins_with_characters(cleaned, sent) || cleaned.size() == sent.size()) return;
            writer_.send({.kind = "delta", .request_id = request.request_id, .text = cleaned.substr(sent.size())});
            sent = std::move(cleaned);
        },
        task.cancel);
    if (task.cancel.raised()) return std::unexpected(WorkerFailure{"cancelled"});
    if (!streamed) return std::unexpected(streamed.error());
    std::string final_text = normalize_model_output(raw);
    if (final_text.empty()) return std::unexpected(WorkerFailure{"model returned empty output"});
    return MlxWorkerResponse{
        .kind = "final",
        .request_id = request.request_id,
        .text = final_text,
        .usage = Usage{.output_characters = static_cast<std::int64_t>(common::count_graphemes(final_text)),
                       .elapsed_ms = whole_milliseconds(common::steady_now() - start)},
        .cache = choice.reused ? "reused" : "full_prefill"};
}

void MlxModelRuntime::generate(MlxWorkerRequest request, std::shared_ptr<Task> task) {
    SessionChoice choice;
    const auto answer = run_turn(request, *task, choice);
    std::optional<KeptSession> keep;
    if (answer && choice.keep) {
        const auto user = std::ranges::find(request.messages.rbegin(), request.messages.rend(), "user", &Message::role);
        choice.turns.push_back(*user);
        choice.turns.push_back({"assistant", *answer->text});
        if (size_of(choice.instructions, choice.turns) <= kMaxCachedConversationBytes) {
            keep = KeptSession{std::move(choice.session), std::move(choice.instructions), std::move(choice.turns)};
        }
    }
    // The generation is over before its last line is written: a request the daemon sends on
    // reading that line finds the worker idle and the kept session back in place. A cancel is
    // raised under the same lock, so it either comes before this point and silences the
    // generation, or after it and finds nothing active.
    bool cancelled = false;
    {
        const common::LockGuard lock(mutex_);
        cancelled = task->cancel.raised();
        // A cancelled turn's session is not trusted again.
        if (keep && !cancelled) kept_session_ = std::move(keep);
        task->finished = true;
        if (active_task_ == task) active_task_.reset();
    }
    task_finished_.notify_all();
    if (cancelled) return;
    writer_.send(answer ? *answer : MlxWorkerResponse::failure(request.request_id, answer.error().message));
}

}  // namespace vantorel::mlx_vlm
