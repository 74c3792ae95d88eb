// Moments and search hits picked out of the vault by time and by text: the `recall_window`
// and `moment_at` replies, the filtering of `search` hits, and helpers the capture runtime and
// the assistant use.
// Threading: blocking; the functions that take the vault run on the blocking pool (AsyncVault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/daemon/recall/recall_error.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/core/read_only_vault.hpp"
#include "vantorel/store/core/vault.hpp"

namespace vantorel::daemon {

inline constexpr std::uint64_t kMaxRecallWindow = 500;
inline constexpr std::uint64_t kMaxSearchHits = 100;
inline constexpr std::int64_t kSnapshotMatchWindowMs = 2000;

// A client's limit: 0 counts as 1, anything above `most` as `most`.
[[nodiscard]] constexpr std::uint64_t clamp_limit(std::uint64_t limit, std::uint64_t most) noexcept {
    return limit == 0 ? 1 : (limit > most ? most : limit);
}

[[nodiscard]] protocol::Response recall_window(store::Vault& vault, const protocol::Request::RecallWindow& request);
[[nodiscard]] protocol::Response evidence_ocr(store::Vault& vault, std::string_view moment_id);
[[nodiscard]] protocol::Response moment_get(store::Vault& vault, std::string_view moment_id);
[[nodiscard]] protocol::Response moment_at(store::Vault& vault, std::int64_t at_ms);
// The best clamp_limit(limit, kMaxSearchHits) full-text hits of the query captured in the
// request's range (search_range).
[[nodiscard]] protocol::Response search(store::Vault& vault, const protocol::Request::Search& request);

// The range `search` searches in: with both bounds given (in either order), the times between
// them, bounds included; with one bound or none, no range (all of time).
[[nodiscard]] std::optional<store::CaptureRange> search_range(std::optional<std::int64_t> from_ms,
                                                              std::optional<std::int64_t> to_ms);

// The full record of one moment.
[[nodiscard]] RecallResult<protocol::Moment> moment_detail(store::ReadOnlyVault& vault, std::string_view moment_id);
// The moment's newest OCR text with its regions (none when its layout cannot be read).
[[nodiscard]] RecallResult<protocol::OcrEvidence> ocr_evidence(store::ReadOnlyVault& vault, std::string_view moment_id);

// The latest moment of the session captured within two seconds of `at_ms`; nothing on a
// store error.
[[nodiscard]] std::optional<std::string> nearest_moment_id(store::Vault& vault, std::string_view session_id,
                                                           std::int64_t at_ms);

[[nodiscard]] std::vector<protocol::SearchHit> limit_hits(std::vector<protocol::SearchHit> hits, std::uint64_t limit);

}  // namespace vantorel::daemon
