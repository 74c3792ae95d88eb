// The model folder the worker accepts: every required file present, a ready marker that names
// one of the pinned revisions and says the files were verified, the weight files of that
// revision, and a Qwen3.5 configuration. Threading: pure functions over the file system.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "vantorel/mlx_vlm/worker_failure.hpp"

namespace vantorel::mlx_vlm {

inline constexpr std::string_view kQwen35_4BRevision = "32f3e8ecf65426fc3306969496342d504bfa13f3";
inline constexpr std::string_view kQwen35_9BRevision = "938d8919941c6e7efd3c7150eff7fe9d12afa631";

[[nodiscard]] std::expected<void, WorkerFailure> validate_local_snapshot(const std::filesystem::path& model_dir);

}  // namespace vantorel::mlx_vlm
