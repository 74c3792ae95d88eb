#include "vantorel/daemon/artifact_reads.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "vantorel/daemon/thumbnail_maker.hpp"

namespace vantorel::daemon {

using protocol::ArtifactPayload;
using store::StoreError;
using store::StoreResult;

StoreResult<ArtifactPayload> read_still_artifact(store::Vault& vault, std::string_view artifact_id) {
    auto payload = vault.read_artifact(artifact_id);
    if (!payload) return payload;
    // Packed segments are only served through the segment reads, which know their frames.
    if (payload->content_type.starts_with("video/")) {
        return std::unexpected(StoreError::gop_not_found("use read_gop_segment for IVF artifacts"));
    }
    return payload;
}

StoreResult<ArtifactPayload> read_moment_thumbnail(store::Vault& vault, std::string_view moment_id,
                                                   std::optional<std::uint32_t> max_edge) {
    auto cached = vault.thumbnail_artifact_id(moment_id);
    if (!cached) return std::unexpected(cached.error());
    if (*cached) return vault.read_artifact(**cached);

    auto moment = vault.moment_by_id(moment_id);
    if (!moment) return std::unexpected(moment.error());
    if (!*moment) return std::unexpected(StoreError::moment_not_found(std::string(moment_id)));

    if (const auto& still_id = (*moment)->image_artifact_id) {
        auto still = vault.read_artifact(*still_id);
        if (!still) return still;
        auto thumbnail = make_still_thumbnail(still->bytes.span(), max_edge.value_or(kDefaultThumbnailEdge));
        if (!thumbnail) {
            fmt::print(stderr, "thumbnail encode failed for moment {}: {}\n", moment_id, thumbnail.error());
            return still;
        }
        auto recorded = vault.set_thumbnail(moment_id, thumbnail->span());
        if (!recorded) return std::unexpected(recorded.error());
        return vault.read_artifact(*recorded);
    }
    if ((*moment)->gop) {
        // Packed frames are cut by the video codec module, which is not part of this build.
        return std::unexpected(StoreError::gop_not_found((*moment)->gop->segment_id));
    }
    return std::unexpected(
        StoreError::artifact_not_found(fmt::format("moment {} has no still, thumbnail, or packed frame", moment_id)));
}

}  // namespace vantorel::daemon
