// The seam between the worker and the vision-language model runtime it drives: load a model
// folder once, make chat sessions over the loaded model, and stream one user turn through a
// session. A session keeps its conversation (and key-value cache) between turns.
// Threading: `load` and `make_session` are called by one thread at a time; one session streams
// on one thread at a time; `CancelSignal` may be raised from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/mlx_vlm/worker_failure.hpp"

namespace vantorel::mlx_vlm {

// Raised once to stop a stream. Runtimes that wait on something can also wait on `fd()`,
// which becomes readable when the signal is raised.
class CancelSignal {
public:
    CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;
    ~CancelSignal();

    void raise() noexcept;
    [[nodiscard]] bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }
    [[nodiscard]] int fd() const noexcept { return fd_; }

private:
    std::atomic<bool> raised_{false};
    int fd_;
};

struct GenerationParameters {
    std::int64_t max_tokens = 512;
    double temperature = 0;
    double top_p = 1;
    std::int64_t top_k = 0;
    double min_p = 0;
    // No repetition, presence or frequency penalty; their context windows.
    std::int64_t penalty_context_tokens = 20;
    // No cache size limit and no quantization of the key-value cache.
    std::int64_t kv_group_size = 64;
    std::int64_t kv_quantization_start = 0;
    std::int64_t prefill_step_tokens = 512;
};

struct SessionOptions {
    // Every image is resized to this size before it is encoded.
    std::int64_t image_width = 512;
    std::int64_t image_height = 512;
    // The chat template's reasoning mode.
    bool enable_thinking = false;
};

struct UserTurn {
    std::string prompt;
    std::vector<std::filesystem::path> images;
};

// Receives each piece of generated text in order.
using TextSink = std::function<void(std::string_view chunk)>;

class VlmSession {
public:
    virtual ~VlmSession() = default;
    // Returns when the generation ends (end of sequence or the token limit), fails, or stops
    // soon after `cancel` is raised (either way).
    virtual std::expected<void, WorkerFailure> stream(const UserTurn& turn, const TextSink& sink,
                                                      const CancelSignal& cancel) = 0;
};

// The loaded model with its processor and tokenizer.
class VlmModel {
public:
    virtual ~VlmModel() = default;
};

class VlmRuntime {
public:
    virtual ~VlmRuntime() = default;
    // Names the runtime in use and its version.
    [[nodiscard]] virtual std::string identifier() const = 0;
    // Loads model and tokenizer from the folder alone; nothing is downloaded.
    virtual std::expected<std::shared_ptr<VlmModel>, WorkerFailure> load(const std::filesystem::path& model_dir) = 0;
    virtual std::expected<std::unique_ptr<VlmSession>, WorkerFailure> make_session(
        std::shared_ptr<VlmModel> model, const std::optional<std::string>& instructions,
        const GenerationParameters& parameters, const SessionOptions& options) = 0;
};

// The runtime this program is linked with.
[[nodiscard]] std::unique_ptr<VlmRuntime> make_vlm_runtime();

}  // namespace vantorel::mlx_vlm
