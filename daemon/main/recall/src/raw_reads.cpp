#include "vantorel/daemon/recall/raw_reads.hpp"

#include <utility>

#include "vantorel/daemon/packing/gop_packer.hpp"
#include "vantorel/daemon/recall/artifact_reads.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"

namespace vantorel::daemon {

using protocol::Request;

asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state, Request::ReadArtifact request) {
    auto job = [id = std::move(request.artifact_id)](store::Vault& vault) { return read_still_artifact(vault, id); };
    co_return co_await write_artifact_response(socket, co_await state->vault.read(std::move(job)));
}

asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                        Request::ReadThumbnail request) {
    auto job = [id = std::move(request.moment_id), max_edge = request.max_edge](store::Vault& vault) {
        return read_moment_thumbnail(vault, id, max_edge);
    };
    co_return co_await write_artifact_response(socket, co_await state->vault.run(std::move(job)));
}

asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state,
                                        Request::ReadGopSegment request) {
    auto job =
        [id = std::move(request.segment_id)](store::Vault& vault) -> store::StoreResult<protocol::ArtifactPayload> {
        auto withheld = vault.moments().withholds_segment(id);
        if (!withheld) return std::unexpected(withheld.error());
        if (*withheld) return std::unexpected(store::StoreError::gop_not_found(id));
        auto segment = vault.gop_segments().read_gop_artifact(id);
        if (!segment) return std::unexpected(segment.error());
        return to_wire(std::move(*segment));
    };
    co_return co_await write_artifact_response(socket, co_await state->vault.read(std::move(job)));
}

asio::awaitable<Written> write_raw_read(ControlSocket& socket, SharedRecallState state, Request::ReadGopFrame request) {
    auto job = [id = std::move(request.segment_id), index = request.index, mode = request.mode](store::Vault& vault) {
        return open_gop_frame(vault, id, index, mode);
    };
    co_return co_await write_artifact_response(socket, co_await state->vault.read(std::move(job)));
}

}  // namespace vantorel::daemon
