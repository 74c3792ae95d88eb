// The model replies' state over the settings' fixture, sharing its language-model configuration
// and settings, with an idle download queue, no kept pack workers, no model worker and an empty
// job queue.
#pragma once

#include <memory>
#include <filesystem>

#include "vantorel/daemon/testing/settings_fixture.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/daemon/models/models_state.hpp"

namespace vantorel::daemon::testing {

class ModelsFixture : public SettingsFixture {
protected:
    ModelsFixture()
        : state(new ModelsState{.blocking = blocking.get_executor(),
                                .vault = async_vault,
                                .queue = queue,
                                .asr_wake = asr_wake,
                                .asr_backlog_log = asr_backlog_log,
                                .llm_config = settings->llm_config,
                                .settings = *settings,
                                .model_worker = model_worker,
                                .catalogue = catalogue}) {}
    ~ModelsFixture() override { stop_runtime(); }

    // The settings' own view; `state` is the models' one.
    SharedSettingsState settings = SettingsFixture::state;
    models::ModelQueue queue = make_queue({});
    common::ChangeBroadcast asr_wake;
    common::Logger asr_backlog_log{"asr backlog"};
    std::filesystem::path model_worker;
    SharedModelsState state;
};

}  // namespace vantorel::daemon::testing
