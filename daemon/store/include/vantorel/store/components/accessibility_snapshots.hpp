// Accessibility snapshots attached to the still captured nearest to them: the snapshot is
// stored as an encrypted artifact, its activity context is copied onto the moment and its
// window title is indexed; a snapshot of the login window removes its moment instead.
// Threading: safe from any thread; every call blocks. Two attachments may interleave between
// finding their moment and updating it; each updates only the moment it found.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/store/artifacts/artifacts.hpp"
#include "vantorel/store/components/moments.hpp"
#include "vantorel/store/core/store_error.hpp"
#include "vantorel/store/search/search_index.hpp"

namespace vantorel::store {

class VaultCore;

// The farthest a snapshot may be from the still it is attached to.
inline constexpr std::int64_t kSnapshotAttachWindowMs = 2000;

class AccessibilitySnapshots {
public:
    AccessibilitySnapshots(VaultCore& core, Artifacts& artifacts, Moments& moments, SearchIndex& search_index)
        : core_(core), artifacts_(artifacts), moments_(moments), search_index_(search_index) {}

    // The new snapshot artifact's id; nothing when the session has no moment near enough, or
    // when the moment showed the login window and was deleted.
    StoreResult<std::optional<std::string>> attach(std::string_view session_id, std::int64_t captured_at_ms,
                                                   std::string_view content_type, std::span<const std::uint8_t> bytes,
                                                   const std::optional<std::string>& application_name,
                                                   const std::optional<std::string>& bundle_identifier);

    // The still a snapshot of the session taken at `captured_at_ms` describes: the latest moment
    // within kSnapshotAttachWindowMs of it, either side, both ends included.
    StoreResult<std::optional<std::string>> described_moment(std::string_view session_id, std::int64_t captured_at_ms);

    // The decrypted snapshot of a moment; nothing for an unknown moment or one without a snapshot.
    StoreResult<std::optional<common::SecureBuffer>> bytes_for_moment(std::string_view moment_id);

private:
    struct NearestMoment {
        std::string id;
        std::int64_t captured_at_ms = 0;
        std::optional<std::string> accessibility_artifact_id;
    };
    StoreResult<std::optional<NearestMoment>> nearest_moment(std::string_view session_id, std::int64_t captured_at_ms);

    VaultCore& core_;
    Artifacts& artifacts_;
    Moments& moments_;
    SearchIndex& search_index_;
};

}  // namespace vantorel::store
