// What the two worker process adapters (a process per job, the persistent MLX worker) share.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/utf8.hpp"

namespace vantorel::models::detail {

// Completion token that hands an operation's error back with its result instead of throwing it.
inline constexpr auto kAsResult = asio::experimental::as_tuple(asio::use_awaitable);

// Text of a path for an error: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] inline std::string display_path(const std::filesystem::path& path) {
    return common::decode_utf8_lossy(path.native());
}

[[nodiscard]] inline std::uint64_t whole_seconds(std::chrono::nanoseconds duration) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace vantorel::models::detail
