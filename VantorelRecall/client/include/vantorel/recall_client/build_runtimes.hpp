// Which capabilities of the model packs, and which assistant sources, this build can run. The
// local vision-language packs and the local assistant never run here: the model runtime they need
// does not exist on Linux. Speech recognition and
// embeddings run only when vantorel-model-worker is part of the build. A pack that cannot run
// is offered nowhere (no download, not needed by the first run) and says why.
// Threading: plain values and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/recall_client/settings_records.hpp"

namespace vantorel::recall_client {

struct BuildRuntimes {
    // vantorel-model-worker, which runs the speech and embedding packs, is part of this build.
    bool modelWorker = false;
};

// Why `pack` cannot run in this build ("Not available in this build: ..."), or none.
[[nodiscard]] std::optional<std::string> unavailableInThisBuild(const ModelPack& pack, BuildRuntimes runtimes);

// Why the assistant cannot answer through `provider` in this build, as a sentence, or none.
[[nodiscard]] std::optional<std::string_view> unavailableInThisBuild(LlmProvider provider) noexcept;

}  // namespace vantorel::recall_client
