#include "vantorel/daemon/models/pack_runtimes.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace vantorel::daemon {

std::optional<std::string> pack_unavailable_reason(std::string_view capability,
                                                   const std::filesystem::path& model_worker) {
    if (capability == "llm_vlm") return "local MLX models have no runtime on Linux";
    if (capability == "asr" || capability == "embedding") {
        if (::access(model_worker.c_str(), X_OK) != 0) {
            return "vantorel-model-worker (speech recognition and embeddings) is not part of it";
        }
    }
    return std::nullopt;
}

std::string unavailable_pack_message(const models::PackSpec& pack, std::string_view reason) {
    return fmt::format("model pack `{}` ({}) is not available in this build: {}; nothing was downloaded", pack.id,
                       pack.name, reason);
}

}  // namespace vantorel::daemon
