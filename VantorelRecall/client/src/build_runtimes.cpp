#include "vantorel/recall_client/build_runtimes.hpp"

namespace vantorel::recall_client {

std::optional<std::string> unavailableInThisBuild(const ModelPack& pack, BuildRuntimes runtimes) {
    if (pack.capability == "llm_vlm") {
        return "Not available in this build: local MLX models have no runtime on Linux";
    }
    if ((pack.capability == "asr" || pack.capability == "embedding") && !runtimes.modelWorker) {
        return "Not available in this build: vantorel-model-worker is not part of it";
    }
    return std::nullopt;
}

std::optional<std::string_view> unavailableInThisBuild(LlmProvider provider) noexcept {
    if (provider == LlmProvider::MlxLocal) {
        return "Vantorel Local (MLX) is not part of this build: local MLX models have no runtime on Linux.";
    }
    return std::nullopt;
}

}  // namespace vantorel::recall_client
