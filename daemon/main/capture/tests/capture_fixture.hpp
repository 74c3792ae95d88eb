// The capture's state over the settings' fixture, with its exclusion lists and the capture
// interval, the real capture backend over a fake helper script the test picks, and the
// settings changing the recording through the capture's own controls.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "vantorel/daemon/testing/settings_fixture.hpp"
#include "vantorel/daemon/testing/test_capture.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/capture/capture_state.hpp"
#include "vantorel/daemon/capture/recording_runtime.hpp"
#include "vantorel/daemon/runtime/data_dir_layout.hpp"
#include "vantorel/daemon/runtime/watch_flag.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"

namespace vantorel::daemon::testing {

class CaptureFixture : public SettingsFixture {
protected:
    CaptureFixture()
        : state(new CaptureState{.blocking = blocking.get_executor(),
                                 .vault = async_vault,
                                 .queue = queue,
                                 .data_dir = settings_dir,
                                 .runtime = runtime,
                                 .shutdown = shutdown,
                                 .asr_wake = asr_wake,
                                 .embeddings_log = embeddings_log,
                                 .capture_interval = capture_interval,
                                 .exclusion_rules = settings->exclusion_rules}) {
        use_helper(test_support::kFailingFakeHelper);
        capture = install_test_capture(*state, staging_dir(), dir.path(), runtime, blocking.get_executor());
        settings->recording = std::make_shared<CaptureRecordingControls>([this] { return state; });
    }
    ~CaptureFixture() override { stop_runtime(); }

    [[nodiscard]] std::filesystem::path staging_dir() const { return capture_staging_dir(settings_dir); }
    // The helper script the backend runs from the next start on.
    void use_helper(std::string_view body) { (void)test_support::write_fake_capture_helper(dir.path(), body); }

    // The settings' own state; `state` is the capture's one.
    SharedSettingsState settings = SettingsFixture::state;
    models::ModelQueue queue = make_queue({});
    asio::any_io_executor runtime = io.get_executor();
    WatchFlag shutdown;
    common::ChangeBroadcast asr_wake;
    common::Logger embeddings_log{"embeddings"};
    std::shared_ptr<platform_linux::LinuxCaptureBackend> capture;
    SharedCaptureState state;
};

}  // namespace vantorel::daemon::testing
