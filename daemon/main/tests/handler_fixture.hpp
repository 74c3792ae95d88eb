// A daemon state over a real vault in a private temporary directory, for tests that route
// requests through dispatch, with the real capture backend over a fake helper script the test picks.
#pragma once

#include <memory>
#include <string_view>

#include "vantorel/daemon/testing/reply_checks.hpp"
#include "vantorel/daemon/testing/runtime_fixture.hpp"
#include "vantorel/daemon/testing/test_capture.hpp"
#include "vantorel/daemon/app_state.hpp"
#include "vantorel/daemon/dispatch.hpp"
#include "vantorel/test_support/fake_capture_helper.hpp"

namespace vantorel::daemon::testing {

class HandlerFixture : public RuntimeFixture {
protected:
    HandlerFixture() {
        state = std::make_shared<AppState>(blocking.get_executor(), vault, keyring, make_queue({}),
                                           models::SharedLlmConfig{});
        state->data_dir = data_dir();
        state->runtime = io.get_executor();
        use_helper(test_support::kFailingFakeHelper);
        capture = install_test_capture(state->capture, state->staging_dir(), dir.path(), io.get_executor(),
                                       blocking.get_executor());
        state->settings.languages.set(UiLanguages{"auto", "auto"});
    }
    ~HandlerFixture() override { stop_runtime(); }

    // The helper script the backend runs from the next start on.
    void use_helper(std::string_view body) { (void)test_support::write_fake_capture_helper(dir.path(), body); }

    protocol::Response call(Call body) { return run(dispatch(state, std::move(body))); }

    std::shared_ptr<platform_linux::LinuxCaptureBackend> capture;
    SharedState state;
};

}  // namespace vantorel::daemon::testing
