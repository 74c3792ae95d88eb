#include "vantorel/daemon/recall/recall_handlers.hpp"

#include <algorithm>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/protocol/ocr_region_reader.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::daemon {
namespace {

using protocol::Response;
using protocol::SearchHit;

std::uint64_t distance(std::int64_t a, std::int64_t b) noexcept {
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

Response recall_window(store::Vault& vault, const protocol::Request::RecallWindow& request) {
    auto moments = vault.moments().of_session(request.session_id);
    if (!moments) return Response::failure(moments.error().text());
    std::ranges::stable_sort(
        *moments, {}, [&](const store::Moment& moment) { return distance(moment.captured_at_ms, request.center_ms); });
    const auto keep = clamp_limit(request.limit, kMaxRecallWindow);
    if (moments->size() > keep) moments->resize(keep);
    std::ranges::stable_sort(*moments, {}, &store::Moment::captured_at_ms);
    return Response::success(*moments);
}

std::optional<store::CaptureRange> search_range(std::optional<std::int64_t> from_ms,
                                                std::optional<std::int64_t> to_ms) {
    if (!from_ms || !to_ms) return std::nullopt;
    const auto [lo, hi] = std::minmax(*from_ms, *to_ms);
    return store::CaptureRange{.from_ms = lo, .to_ms = hi};
}

Response search(store::Vault& vault, const protocol::Request::Search& request) {
    // The range is searched in, not applied to the best hits of all time, which may all lie
    // outside it.
    auto hits = vault.search_index().search(request.query, clamp_limit(request.limit, kMaxSearchHits),
                                            search_range(request.from_ms, request.to_ms));
    if (!hits) return Response::failure(hits.error().text());
    // Written as text here, on the pool: a generic value of the hits, built and then walked by the
    // connection's thread, cost more than the rest of the reply on a rare word.
    auto data = std::make_shared<std::string>();
    protocol::append_compact_json(*data, std::span<const SearchHit>(*hits));
    return Response::success_written(std::move(data));
}

Response moment_at(store::Vault& vault, std::int64_t at_ms) {
    auto nearest = vault.moments().nearest(at_ms);
    if (!nearest) return Response::failure(nearest.error().text());
    if (!*nearest) return Response::failure("no moment has been captured yet");
    return moment_get(vault, **nearest);
}

Response moment_get(store::Vault& vault, std::string_view moment_id) {
    store::ReadOnlyVault reader(vault);
    auto moment = moment_detail(reader, moment_id);
    if (!moment) return Response::failure(moment.error().text());
    return Response::success(*moment);
}

RecallResult<protocol::Moment> moment_detail(store::ReadOnlyVault& vault, std::string_view moment_id) {
    auto moment = vault.moment_by_id(moment_id);
    if (!moment) return common::failure(RecallErrorKind::Store, moment.error().text());
    if (!*moment) return common::failure(RecallErrorKind::NotFound, fmt::format("moment `{}` not found", moment_id));
    return std::move(**moment);
}

RecallResult<protocol::OcrEvidence> ocr_evidence(store::ReadOnlyVault& vault, std::string_view moment_id) {
    auto stored = vault.ocr_evidence_for_moment(moment_id);
    if (!stored) return common::failure(RecallErrorKind::Store, stored.error().text());
    if (!*stored) return common::failure(RecallErrorKind::NotFound, fmt::format("no OCR for moment `{}`", moment_id));
    protocol::OcrEvidence evidence{std::string(moment_id), std::move((*stored)->text), {}};
    if ((*stored)->layout_json) {
        if (auto regions = protocol::read_ocr_regions(*(*stored)->layout_json)) {
            evidence.regions = std::move(*regions);
        }
    }
    return evidence;
}

Response evidence_ocr(store::Vault& vault, std::string_view moment_id) {
    store::ReadOnlyVault reader(vault);
    auto evidence = ocr_evidence(reader, moment_id);
    if (!evidence) return Response::failure(evidence.error().text());
    return Response::success(*evidence);
}

std::optional<std::string> nearest_moment_id(store::Vault& vault, std::string_view session_id, std::int64_t at_ms) {
    auto moments = vault.moments().of_session(session_id);
    if (!moments) return std::nullopt;
    for (const auto& moment : std::views::reverse(*moments)) {
        if (distance(moment.captured_at_ms, at_ms) <= static_cast<std::uint64_t>(kSnapshotMatchWindowMs)) {
            return moment.id;
        }
    }
    return std::nullopt;
}

std::vector<SearchHit> limit_hits(std::vector<SearchHit> hits, std::uint64_t limit) {
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

}  // namespace vantorel::daemon
