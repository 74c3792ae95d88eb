#include "vantorel/daemon/models/local_model_adapters.hpp"

#include <variant>

#include "vantorel/models/download.hpp"
#include "vantorel/models/llm_router.hpp"
#include "vantorel/models/process_adapter.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::chrono::seconds kMlxStartupTimeout{180};
constexpr std::chrono::seconds kMlxRequestTimeout{300};
constexpr std::chrono::seconds kMlxRestartBackoff{1};

models::PackFileCheck pack_file_check(std::vector<models::ManifestFile> files) {
    return [files = std::move(files)](const std::filesystem::path& dir) -> models::PackResult<> {
        auto verified = models::verify_files(dir, files);
        if (!verified) return common::failure(models::PackErrorKind::Unusable, verified.error().text());
        return {};
    };
}

}  // namespace

std::shared_ptr<models::PersistentMlxAdapter> new_mlx_adapter(const std::filesystem::path& worker,
                                                              const models::PackSpec& pack, BlockingExecutor blocking,
                                                              bool use_kv_cache,
                                                              const common::Environment& environment) {
    models::PersistentMlxConfig config{.executable = worker,
                                       .model_dir = pack.path,
                                       .startup_timeout = kMlxStartupTimeout,
                                       .request_timeout = kMlxRequestTimeout,
                                       .restart_backoff = kMlxRestartBackoff,
                                       .use_kv_cache = use_kv_cache,
                                       .inherited_env = environment.variables()};
    if (const auto* pinned = std::get_if<models::PinnedSnapshotSource>(&pack.source)) {
        config.revision = pinned->revision;
        config.verify_files = pack_file_check(pinned->files);
    }
    return std::make_shared<models::PersistentMlxAdapter>(std::move(config), blocking);
}

LocalModelAdapters local_model_adapters(const HelperPaths& helpers, const models::SharedLlmConfig& llm_config,
                                        BlockingExecutor blocking, const models::Catalogue& catalogue,
                                        const common::Environment& environment) {
    const std::filesystem::path& directory = catalogue.model_directory();
    const bool use_kv_cache = models::mlx_kv_cache_from_environment(environment);
    LocalModelAdapters built;
    built.mlx_adapters = {
        {std::string(models::kDefaultMlxPackId),
         new_mlx_adapter(helpers.mlx_worker, catalogue.qwen35_mlx_pack(directory), blocking, use_kv_cache,
                         environment)},
        {std::string(models::kLargeMlxPackId),
         new_mlx_adapter(helpers.mlx_worker, catalogue.qwen35_9b_mlx_pack(directory), blocking, use_kv_cache,
                         environment)},
    };
    auto router = std::make_shared<models::LlmRouterAdapter>(
        models::LlmRouterAdapter(llm_config)
            .with_mlx(built.mlx_adapters[0].pack_id, built.mlx_adapters[0].adapter)
            .with_mlx(built.mlx_adapters[1].pack_id, built.mlx_adapters[1].adapter));
    built.token_sink = router->token_sink();

    const models::LocalWorkerPaths workers{.native_model_worker = helpers.native_model_worker,
                                           .model_worker = helpers.model_worker};
    built.adapters = models::local_process_adapters(workers, blocking, environment);
    built.adapters.push_back(std::move(router));
    return built;
}

}  // namespace vantorel::daemon
