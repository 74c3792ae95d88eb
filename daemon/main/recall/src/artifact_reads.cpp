#include "vantorel/daemon/recall/artifact_reads.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "vantorel/codec/thumbnail.hpp"
#include "vantorel/common/try.hpp"
#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/daemon/packing/thumbnail_edge.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"

namespace vantorel::daemon {

using protocol::ArtifactPayload;
using store::StoreError;
using store::StoreResult;

namespace {

// Refused as missing while a clearing under way takes what the artifact shows or holds.
StoreResult<ArtifactPayload> read_payload(store::Vault& vault, std::string_view artifact_id) {
    VANTOREL_TRY(withheld, vault.moments().withholds_artifact(artifact_id));
    if (withheld) return std::unexpected(StoreError::artifact_not_found(std::string(artifact_id)));
    VANTOREL_TRY(content, vault.artifacts().read(artifact_id));
    return to_wire(std::move(content));
}

}  // namespace

StoreResult<ArtifactPayload> read_still_artifact(store::Vault& vault, std::string_view artifact_id) {
    VANTOREL_TRY(payload, read_payload(vault, artifact_id));
    // Packed segments are only served through the segment reads, which know their frames.
    if (payload.content_type.starts_with("video/")) {
        return std::unexpected(StoreError::gop_not_found("use read_gop_segment for IVF artifacts"));
    }
    return payload;
}

StoreResult<ArtifactPayload> read_moment_thumbnail(store::Vault& vault, std::string_view moment_id,
                                                   std::optional<std::uint32_t> max_edge) {
    VANTOREL_TRY(cached, vault.moments().thumbnail_artifact_id(moment_id));
    if (cached) return read_payload(vault, *cached);

    VANTOREL_TRY(moment, vault.moments().by_id(moment_id));
    if (!moment) return std::unexpected(StoreError::moment_not_found(std::string(moment_id)));

    if (const auto& still_id = moment->image_artifact_id) {
        VANTOREL_TRY(still, read_payload(vault, *still_id));
        auto thumbnail = codec::still_thumbnail(still.bytes.span(), max_edge.value_or(kDefaultThumbnailEdge));
        if (!thumbnail) {
            daemon_log().log("thumbnail encode failed for moment {}: {}", moment_id, thumbnail.error().text());
            return still;
        }
        VANTOREL_TRY(recorded, vault.moments().set_thumbnail(moment_id, thumbnail->span()));
        return read_payload(vault, recorded);
    }
    if (moment->gop)
        return read_gop_frame(vault, moment->gop->segment_id, moment->gop->index, protocol::GopReadMode::Exact);
    return std::unexpected(
        StoreError::artifact_not_found(fmt::format("moment {} has no still, thumbnail, or packed frame", moment_id)));
}

}  // namespace vantorel::daemon
