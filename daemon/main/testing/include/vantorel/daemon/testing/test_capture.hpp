// The real capture backend as the capture tests install it: over a private staging directory,
// running the fake helper script a test writes (test_support::write_fake_capture_helper).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include <asio/any_io_executor.hpp>

#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/runtime/blocking_work.hpp"
#include "vantorel/platform_linux/capture_backend.hpp"
#include "vantorel/platform_linux/staging_directory.hpp"

namespace vantorel::daemon::testing {

// Makes `staging_dir` (private) and opens it as `state`'s staging directory, and gives `state`
// the backend staging there, which runs `helper_dir`'s "fake-helper"; returns the backend.
inline std::shared_ptr<platform_linux::LinuxCaptureBackend> install_test_capture(
    CaptureState& state, const std::filesystem::path& staging_dir, const std::filesystem::path& helper_dir,
    const asio::any_io_executor& runtime, BlockingExecutor blocking) {
    std::filesystem::create_directories(staging_dir);
    std::filesystem::permissions(staging_dir, std::filesystem::perms::owner_all);
    auto staging = platform_linux::StagingDirectory::open(staging_dir);
    if (!staging) throw std::runtime_error(staging.error().text());
    state.staging = std::make_shared<const platform_linux::StagingDirectory>(std::move(*staging));
    platform_linux::CaptureConfig config{.shim_path = helper_dir / "fake-helper",
                                         .output_dir = staging_dir,
                                         .audio_segment_seconds = 300,
                                         .jpeg_quality = 0.95,
                                         .record_audio = true,
                                         .inherited_env = common::Environment::of_this_process().variables()};
    state.capture = std::make_shared<platform_linux::LinuxCaptureBackend>(runtime, blocking, std::move(config));
    return state.capture;
}

}  // namespace vantorel::daemon::testing
