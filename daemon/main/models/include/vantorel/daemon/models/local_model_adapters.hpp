// The model adapters start-up hands to the job queue: one worker adapter per job for OCR,
// speech and embeddings, and the language-model router with a kept worker adapter for each
// local assistant pack. The router's token sink and the two pack adapters are handed back too,
// for AppState: the agent registers its token streams in the sink, the model library reads the
// adapters' health, and a pack's adapter is shut down before the pack is removed and when the
// daemon stops.
// Threading: built once at start-up; nothing is started or checked here (workers start and
// packs are checked when jobs run). The handles are shared and safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/daemon/runtime/environment.hpp"
#include "vantorel/models/catalogue.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_adapter.hpp"
#include "vantorel/models/persistent_mlx_adapter.hpp"
#include "vantorel/models/shared_llm_config.hpp"

namespace vantorel::daemon {

struct MlxPackAdapter {
    std::string pack_id;
    std::shared_ptr<models::PersistentMlxAdapter> adapter;
};

struct LocalModelAdapters {
    // OCR, speech, embedding, then the router.
    std::vector<models::SharedAdapter> adapters;
    // A handle of the router's own registry.
    models::LlmTokenSink token_sink;
    // The 4B pack's, then the 9B pack's; the same adapters the router holds.
    std::vector<MlxPackAdapter> mlx_adapters;
};

// The kept worker of one assistant pack: its folder, pinned revision and file table from the
// catalogue entry, the key-value cache when `use_kv_cache`, and the daemon's Environment as its
// environment.
[[nodiscard]] std::shared_ptr<models::PersistentMlxAdapter> new_mlx_adapter(const std::filesystem::path& worker,
                                                                            const models::PackSpec& pack,
                                                                            BlockingExecutor blocking,
                                                                            bool use_kv_cache,
                                                                            const common::Environment& environment);

// The assistant packs, as the catalogue places them in its model directory; their workers use
// the key-value cache as the environment's VANTOREL_MLX_ENABLE_KV_CACHE says.
[[nodiscard]] LocalModelAdapters local_model_adapters(const HelperPaths& helpers,
                                                      const models::SharedLlmConfig& llm_config,
                                                      BlockingExecutor blocking, const models::Catalogue& catalogue,
                                                      const common::Environment& environment);

}  // namespace vantorel::daemon
