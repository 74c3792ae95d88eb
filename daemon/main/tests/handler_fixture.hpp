// A daemon state over a real vault in a private temporary directory, for tests that call the
// handlers directly, with the real capture backend over a fake helper script the test picks.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "reply_checks.hpp"
#include "runtime_fixture.hpp"
#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/server/dispatch.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"

namespace vantorel::daemon::testing {

class HandlerFixture : public RuntimeFixture {
protected:
    HandlerFixture() {
        state = std::make_shared<AppState>(blocking.get_executor(), vault, keyring, make_queue({}),
                                           models::SharedLlmConfig{});
        state->data_dir = data_dir();
        state->runtime = io.get_executor();
        std::filesystem::create_directories(state->staging_dir());
        std::filesystem::permissions(state->staging_dir(), std::filesystem::perms::owner_all);
        auto staging = platform_linux::StagingDirectory::open(state->staging_dir());
        if (!staging) throw std::runtime_error(staging.error().text());
        state->capture.staging = std::make_shared<const platform_linux::StagingDirectory>(std::move(*staging));
        use_helper(kFailingHelper);
        platform_linux::CaptureConfig config{.shim_path = dir.path() / "fake-helper",
                                             .output_dir = state->staging_dir(),
                                             .audio_segment_seconds = 300,
                                             .jpeg_quality = 0.95,
                                             .record_audio = true};
        capture = std::make_shared<platform_linux::LinuxCaptureBackend>(io.get_executor(), blocking.get_executor(),
                                                                        std::move(config));
        state->capture.capture = capture;
        state->settings.languages.set(UiLanguages{"auto", "auto"});
    }
    ~HandlerFixture() override { stop_runtime(); }

    // The helper script the backend runs from the next start on.
    void use_helper(std::string_view body) { (void)test_support::write_fake_capture_helper(dir.path(), body); }
    static constexpr std::string_view kFailingHelper =
        R"(echo '{"event":"failed","code":"startup","message":"helper never became ready"}'; exit 1)";

    protocol::Response call(protocol::Request::Body body) {
        return run(dispatch(state, protocol::Request{std::move(body)}));
    }

    std::shared_ptr<platform_linux::LinuxCaptureBackend> capture;
    SharedState state;
};

}  // namespace vantorel::daemon::testing
