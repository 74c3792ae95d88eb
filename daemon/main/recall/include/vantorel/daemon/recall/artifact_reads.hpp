// The raw-byte reads the connection serves itself: a stored artifact (stills, thumbnails,
// audio, snapshots; never a packed video segment) and a moment's thumbnail, which is made and
// kept in the vault the first time it is asked for, or, once the still is packed away and no
// thumbnail was kept, the moment's frame cut from its segment.
// Threading: blocking; the connection runs them on the blocking pool (AsyncVault).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

[[nodiscard]] store::StoreResult<protocol::ArtifactPayload> read_still_artifact(store::Vault& vault,
                                                                                std::string_view artifact_id);

[[nodiscard]] store::StoreResult<protocol::ArtifactPayload> read_moment_thumbnail(
    store::Vault& vault, std::string_view moment_id, std::optional<std::uint32_t> max_edge);

}  // namespace vantorel::daemon
