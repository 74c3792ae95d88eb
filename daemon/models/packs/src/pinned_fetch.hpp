// The walk both pinned kinds of pack share: keep each file already of its pinned length, fetch
// the others, then hash every file once. A file that fails its check is deleted and fetched
// again once, so a file left with wrong bytes does not fail every later attempt.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "vantorel/models/download.hpp"

namespace vantorel::models {

struct PinnedFetch {
    const HubAccess& access;
    std::string_view repository;
    std::string_view revision;
    std::filesystem::path folder;
    std::uint64_t expected_bytes = 0;
};

[[nodiscard]] Downloaded<> fetch_and_verify_pinned(const PinnedFetch& fetch, std::span<const ExpectedFile> files,
                                                   const Cancellation& cancellation,
                                                   const ProgressCallback& on_progress);

// One free-standing helper for both: creates the folder with its missing parents.
[[nodiscard]] Downloaded<> create_pack_folder(const std::filesystem::path& folder);

}  // namespace vantorel::models
