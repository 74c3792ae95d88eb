// The vault's records that are not the contract's, and the model queue's job snapshots, as the
// control protocol's reply records; and a vault result as a reply envelope (a store failure
// answers with its error text).
// Threading: pure functions.
#pragma once

#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"
#include "vantorel/models/job_snapshot.hpp"
#include "vantorel/protocol/chat_records.hpp"
#include "vantorel/protocol/recall_records.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/protocol/status_records.hpp"
#include "vantorel/protocol/summary_records.hpp"
#include "vantorel/store/artifacts/gop_segments.hpp"
#include "vantorel/store/core/records.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/summaries/summary_records.hpp"

namespace vantorel::daemon {

[[nodiscard]] protocol::ArtifactPayload to_wire(store::ArtifactContent&& record);
[[nodiscard]] protocol::GopSegmentView to_wire(const store::GopSegmentDetail& record);
[[nodiscard]] protocol::JsonValue to_wire(const models::JobSnapshot& record);
// The store's fact-card and model-card records as generic values: keys sorted, 32-bit floats
// widened exactly.
[[nodiscard]] protocol::JsonValue to_wire(const store::SlotCard& record);
[[nodiscard]] protocol::JsonValue to_wire(const store::T2CardV2& record);
[[nodiscard]] protocol::JsonValue to_wire(const store::T2VerifyReport& record);

template <class Record>
[[nodiscard]] auto to_wire(const std::vector<Record>& records) {
    std::vector<decltype(to_wire(records.front()))> out;
    out.reserve(records.size());
    for (const Record& record : records) out.push_back(to_wire(record));
    return out;
}

// The contract's records, and lists of them, are the vault's own: they are written as they are.
template <class Record>
inline constexpr bool kWrittenAsStored = contract::ContractRecord<Record>;
template <class Record>
inline constexpr bool kWrittenAsStored<std::vector<Record>> = contract::ContractRecord<Record>;

template <class Record>
[[nodiscard]] protocol::Response into_response(const store::StoreResult<Record>& result) {
    if (!result) return protocol::Response::failure(result.error().text());
    if constexpr (kWrittenAsStored<Record>) {
        return protocol::Response::success(*result);
    } else {
        return protocol::Response::success(to_wire(*result));
    }
}

}  // namespace vantorel::daemon
