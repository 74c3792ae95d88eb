#include "vantorel/recall/recall_recording_control.hpp"

#include <utility>

#include "vantorel/overlay/recall_store.hpp"
#include "vantorel/overlay/vantorel_control_model.hpp"
#include "vantorel/shell/load_scope.hpp"

namespace vantorel::recall {

RecallRecordingControl::RecallRecordingControl(std::function<bool()> isLive) : isLive_(std::move(isLive)) {}

RecallRecordingControl::~RecallRecordingControl() = default;

void RecallRecordingControl::setControlModel(overlay::VantorelControlModel* model) {
    controlModel_ = model;
}

void RecallRecordingControl::setStore(overlay::RecallStore* store) {
    store_ = store;
}

timeline::RecordingState RecallRecordingControl::state() const {
    if (!controlModel_ || !controlModel_->status()) return timeline::RecordingState::Unknown;
    return timeline::recordingState(controlModel_->status()->recordingState);
}

bool RecallRecordingControl::isChanging() const {
    return controlModel_ && controlModel_->isChangingRecording();
}

void RecallRecordingControl::toggle() {
    // The control is touched only while its scope holds.
    auto toggling = [](shell::WaitScope scope, const RecallRecordingControl* control,
                       QPointer<overlay::VantorelControlModel> model,
                       QPointer<overlay::RecallStore> store) -> QCoro::Task<> {
        if (!model) co_return;
        const auto changed = co_await scope.wait(model->toggleRecording());
        if (!changed || !*changed || !store) co_return;
        co_await store->refreshTimeline(!control->isLive_());
    };
    [[maybe_unused]] auto running = toggling(shell::WaitScope(this), this, controlModel_, store_);
}

}  // namespace vantorel::recall
