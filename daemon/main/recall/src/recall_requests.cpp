#include "vantorel/daemon/recall/recall_requests.hpp"

#include <cstdint>
#include <utility>

#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/store/core/read_only_vault.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Request;
using protocol::Response;

constexpr std::uint64_t kMaxActivitySpans = 500;
constexpr std::uint64_t kMaxMemories = 200;

// Runs `job(store::Vault&) -> Response` once a read permit is free.
template <class Job>
asio::awaitable<Response> read_vault(SharedRecallState state, Job job) {
    // The job is a named parameter (co_await_operand.hpp).
    co_return co_await state->vault.read(std::move(job));
}

}  // namespace

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::SessionsList) {
    return read_vault(state, [](store::Vault& vault) { return into_response(vault.moments().sessions()); });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::MomentsList request) {
    return read_vault(state, [session_id = std::move(request.session_id)](store::Vault& vault) {
        return into_response(vault.moments().of_session(session_id));
    });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::RecallWindow request) {
    return read_vault(state,
                      [request = std::move(request)](store::Vault& vault) { return recall_window(vault, request); });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::GopShow request) {
    return read_vault(state, [id = std::move(request.segment_id)](store::Vault& vault) {
        return into_response(vault.gop_segments().gop_segment_view(id));
    });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::MomentGet request) {
    return read_vault(state,
                      [id = std::move(request.moment_id)](store::Vault& vault) { return moment_get(vault, id); });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::EvidenceOcr request) {
    return read_vault(state,
                      [id = std::move(request.moment_id)](store::Vault& vault) { return evidence_ocr(vault, id); });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::EvidenceAx request) {
    const AxDetail detail = request.digest_only ? AxDetail::DigestOnly : AxDetail::DigestAndTree;
    return read_vault(state, [id = std::move(request.moment_id), detail](store::Vault& vault) {
        store::ReadOnlyVault reader(vault);
        auto evidence = ax_evidence(reader, id, detail);
        return evidence ? Response::success(*evidence) : Response::failure(evidence.error().text());
    });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::ActivitySpans request) {
    return read_vault(state, [request](store::Vault& vault) {
        return into_response(
            vault.activity().spans(request.from_ms, request.to_ms, clamp_limit(request.limit, kMaxActivitySpans)));
    });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::MemoriesList request) {
    return read_vault(state, [request](store::Vault& vault) {
        return into_response(
            vault.memories().overlapping(request.from_ms, request.to_ms, clamp_limit(request.limit, kMaxMemories)));
    });
}

asio::awaitable<Response> recall_reply(SharedRecallState state, Request::MomentAt request) {
    return read_vault(state, [at_ms = request.at_ms](store::Vault& vault) { return moment_at(vault, at_ms); });
}

asio::awaitable<Written> write_search_response(ControlSocket& socket, AsyncVault& vault, Request::Search request) {
    auto job = [request = std::move(request), sender = SendFromPool(socket)](store::Vault& vault) mutable {
        return std::move(sender).send_now(search(vault, request).to_line());
    };
    const SendFromPool::Sent sent = co_await vault.read(std::move(job));
    co_return co_await finish_sending(socket, sent);
}

}  // namespace vantorel::daemon
