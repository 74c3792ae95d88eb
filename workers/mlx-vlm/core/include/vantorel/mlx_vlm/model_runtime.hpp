// The worker's one model runtime: the model loaded once, at most one running generation (on a
// thread of its own, so a "cancel" is served while it streams), and the chat session kept for
// key-value cache reuse. A kept session serves a request only when the conversation it holds
// is exactly the request's earlier turns; it is dropped after a failure or a cancel and when
// it would outgrow its bound.
// Threading: every public operation is safe from any thread; they run one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/mlx_vlm/protocol_writer.hpp"
#include "vantorel/mlx_vlm/request.hpp"
#include "vantorel/mlx_vlm/vlm_runtime.hpp"
#include "vantorel/mlx_vlm/worker_failure.hpp"

namespace vantorel::mlx_vlm {

// A kept conversation larger than this (instructions and turns, in bytes) is not kept.
inline constexpr std::size_t kMaxCachedConversationBytes = std::size_t{256} << 10;

class MlxModelRuntime {
public:
    MlxModelRuntime(VlmRuntime& runtime, ProtocolWriter& writer) : runtime_(runtime), writer_(writer) {}
    MlxModelRuntime(const MlxModelRuntime&) = delete;
    MlxModelRuntime& operator=(const MlxModelRuntime&) = delete;
    // Stops a running generation and waits for it.
    ~MlxModelRuntime();

    // Milliseconds the load took; 0 at once when a model is already loaded.
    std::expected<std::int64_t, WorkerFailure> load(const std::filesystem::path& model_dir);
    // Starts the generation and returns, or answers an error itself.
    void start_generate(const MlxWorkerRequest& request);
    // Answers "cancelled" once the generation with this id has stopped, else an error.
    void cancel(const std::string& request_id);

    [[nodiscard]] std::string runtime_identifier() const { return runtime_.identifier(); }

private:
    struct Task {
        std::string request_id;
        CancelSignal cancel;
        bool finished = false;  // under the runtime's mutex_
    };
    // A session with the conversation it has seen: its instructions and the user and assistant
    // turns streamed through it, in order.
    struct KeptSession {
        std::unique_ptr<VlmSession> session;
        std::optional<std::string> instructions;
        std::vector<Message> turns;
    };
    struct SessionChoice {
        std::unique_ptr<VlmSession> session;
        bool reused = false;
        // Whether the session is kept after a successful turn.
        bool keep = false;
        std::optional<std::string> instructions;
        std::vector<Message> turns;
    };

    void generate(MlxWorkerRequest request, std::shared_ptr<Task> task);
    // Streams the deltas; the final response to write, or the failure.
    std::expected<MlxWorkerResponse, WorkerFailure> run_turn(const MlxWorkerRequest& request, Task& task,
                                                             SessionChoice& choice);
    std::expected<SessionChoice, WorkerFailure> choose_session(const MlxWorkerRequest& request,
                                                               const std::optional<std::string>& instructions,
                                                               std::vector<Message> history);

    VlmRuntime& runtime_;
    ProtocolWriter& writer_;
    common::Mutex mutex_;
    common::ConditionVariable task_finished_;
    // Set once by the first successful load, never replaced.
    std::shared_ptr<VlmModel> model_ GUARDED_BY(mutex_);
    // The running generation; absent when idle.
    std::shared_ptr<Task> active_task_ GUARDED_BY(mutex_);
    std::thread generation_thread_ GUARDED_BY(mutex_);
    // Absent while the kept session is out serving a generation.
    std::optional<KeptSession> kept_session_ GUARDED_BY(mutex_);
};

}  // namespace vantorel::mlx_vlm
