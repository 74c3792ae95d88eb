// Which model packs this build can run. The local vision-language packs never run here: the
// model runtime they need does not exist on Linux. The speech and embedding packs run only when
// vantorel-model-worker is installed beside the daemon (or where VANTOREL_MODEL_WORKER points).
// A pack that cannot run is never downloaded, and the library says why.
// Threading: blocking (looks the worker up on disk); call it on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/models/catalogue.hpp"

namespace vantorel::daemon {

// Why a pack of `capability` cannot run in this build, or none when it can.
[[nodiscard]] std::optional<std::string> pack_unavailable_reason(std::string_view capability,
                                                                 const std::filesystem::path& model_worker);

// The refusal of a download of such a pack, naming it and the reason.
[[nodiscard]] std::string unavailable_pack_message(const models::PackSpec& pack, std::string_view reason);

}  // namespace vantorel::daemon
