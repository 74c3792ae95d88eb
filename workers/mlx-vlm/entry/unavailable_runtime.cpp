// The runtime the shipped worker links: the model runtime it was designed for needs Apple GPUs,
// so every load fails with a clear message and the daemon reports the pack as failed.
#include "vantorel/mlx_vlm/vlm_runtime.hpp"

namespace vantorel::mlx_vlm {
namespace {

constexpr const char* kNotAvailable = "the vision-language model runtime is not available on this platform";

class UnavailableRuntime final : public VlmRuntime {
public:
    [[nodiscard]] std::string identifier() const override { return "unavailable"; }
    std::expected<std::shared_ptr<VlmModel>, WorkerFailure> load(const std::filesystem::path&) override {
        return std::unexpected(WorkerFailure{kNotAvailable});
    }
    std::expected<std::unique_ptr<VlmSession>, WorkerFailure> make_session(std::shared_ptr<VlmModel>,
                                                                           const std::optional<std::string>&,
                                                                           const GenerationParameters&,
                                                                           const SessionOptions&) override {
        return std::unexpected(WorkerFailure{kNotAvailable});
    }
};

}  // namespace

std::unique_ptr<VlmRuntime> make_vlm_runtime() {
    return std::make_unique<UnavailableRuntime>();
}

}  // namespace vantorel::mlx_vlm
