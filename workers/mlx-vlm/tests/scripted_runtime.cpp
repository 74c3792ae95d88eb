// A model runtime for tests that plays a script from the model folder instead of a model.
// "scripted-runtime.json": {"load_error": text (optional), "replies": [{"chunks": [text...],
// "paced": bool, "error": text (optional, after the chunks)}...]}; each streamed turn plays the
// next reply. A paced reply waits for one byte on the FIFO "pace" before each chunk, so a test
// releases tokens one by one. Every turn is logged as one JSON line in "turns.jsonl".
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "vantorel/mlx_vlm/vlm_runtime.hpp"

namespace vantorel::mlx_vlm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Script {
    fs::path folder;
    json replies = json::array();
    std::size_t next_reply = 0;
    int pace_fd = -1;
    int sessions = 0;
    std::mutex mutex;
};

class ScriptedModel final : public VlmModel {
public:
    explicit ScriptedModel(std::shared_ptr<Script> script) : script(std::move(script)) {}
    std::shared_ptr<Script> script;
};

class ScriptedSession final : public VlmSession {
public:
    ScriptedSession(std::shared_ptr<Script> script, int id, std::optional<std::string> instructions,
                    GenerationParameters parameters, SessionOptions options)
        : script_(std::move(script)),
          id_(id),
          instructions_(std::move(instructions)),
          parameters_(parameters),
          options_(options) {}

    std::expected<void, WorkerFailure> stream(const UserTurn& turn, const TextSink& sink,
                                              const CancelSignal& cancel) override {
        json reply;
        {
            const std::lock_guard lock(script_->mutex);
            log(turn);
            if (script_->next_reply >= script_->replies.size())
                return std::unexpected(WorkerFailure{"script exhausted"});
            reply = script_->replies[script_->next_reply++];
        }
        for (const auto& chunk : reply.value("chunks", json::array())) {
            if (reply.value("paced", false)) {
                if (auto released = wait_for_pace(cancel); !released) return released;
            }
            if (cancel.raised()) return std::unexpected(WorkerFailure{"stream cancelled"});
            sink(chunk.get<std::string>());
        }
        if (reply.contains("error")) return std::unexpected(WorkerFailure{reply["error"].get<std::string>()});
        return {};
    }

private:
    std::expected<void, WorkerFailure> wait_for_pace(const CancelSignal& cancel) {
        pollfd waits[2] = {{script_->pace_fd, POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0) {}
        if (waits[1].revents != 0) return std::unexpected(WorkerFailure{"stream cancelled"});
        char byte = 0;
        if (::read(script_->pace_fd, &byte, 1) != 1) return std::unexpected(WorkerFailure{"pace closed"});
        return {};
    }

    void log(const UserTurn& turn) const {
        json images = json::array();
        for (const auto& image : turn.images) images.push_back(image.string());
        json line{{"session", id_},
                  {"instructions", instructions_ ? json(*instructions_) : json(nullptr)},
                  {"prompt", turn.prompt},
                  {"images", images},
                  {"max_tokens", parameters_.max_tokens},
                  {"temperature", parameters_.temperature},
                  {"image_size", {options_.image_width, options_.image_height}},
                  {"enable_thinking", options_.enable_thinking}};
        std::ofstream(script_->folder / "turns.jsonl", std::ios::app) << line.dump() << '\n';
    }

    std::shared_ptr<Script> script_;
    int id_;
    std::optional<std::string> instructions_;
    GenerationParameters parameters_;
    SessionOptions options_;
};

class ScriptedRuntime final : public VlmRuntime {
public:
    [[nodiscard]] std::string identifier() const override { return "scripted-runtime 1"; }

    std::expected<std::shared_ptr<VlmModel>, WorkerFailure> load(const fs::path& model_dir) override {
        std::ifstream in(model_dir / "scripted-runtime.json");
        const json document = json::parse(in, nullptr, false);
        if (document.is_discarded()) return std::unexpected(WorkerFailure{"scripted runtime: unreadable script"});
        if (document.contains("load_error"))
            return std::unexpected(WorkerFailure{document["load_error"].get<std::string>()});
        auto script = std::make_shared<Script>();
        script->folder = model_dir;
        script->replies = document.value("replies", json::array());
        script->pace_fd = ::open((model_dir / "pace").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return std::make_shared<ScriptedModel>(std::move(script));
    }

    std::expected<std::unique_ptr<VlmSession>, WorkerFailure> make_session(
        std::shared_ptr<VlmModel> model, const std::optional<std::string>& instructions,
        const GenerationParameters& parameters, const SessionOptions& options) override {
        auto script = static_cast<ScriptedModel&>(*model).script;
        int id = 0;
        {
            const std::lock_guard lock(script->mutex);
            id = ++script->sessions;
        }
        return std::make_unique<ScriptedSession>(std::move(script), id, instructions, parameters, options);
    }
};

}  // namespace

std::unique_ptr<VlmRuntime> make_vlm_runtime() {
    return std::make_unique<ScriptedRuntime>();
}

}  // namespace vantorel::mlx_vlm
