// The recall screen's recording button, which its QML reaches as `controller.recording`: the
// recording state the control model reports, whether a change of it is on its way, and the
// toggle, after which the timeline is read again (the selection kept unless the screen is live).
// The screen hands it its models and relays its own changes as `changed`.
// Threading: GUI thread; the toggle runs through the control model's client calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "vantorel/timeline/timeline_chrome_values.hpp"

namespace vantorel::overlay {
class RecallStore;
class VantorelControlModel;
}  // namespace vantorel::overlay

namespace vantorel::recall {

class RecallRecordingControl : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(vantorel::timeline::RecordingStates::RecordingState state READ state NOTIFY changed)
    Q_PROPERTY(bool isChanging READ isChanging NOTIFY changed)

public:
    // `isLive` says whether the screen is live when the toggle's change arrives.
    explicit RecallRecordingControl(std::function<bool()> isLive);
    ~RecallRecordingControl() override;

    void setControlModel(overlay::VantorelControlModel* model);
    void setStore(overlay::RecallStore* store);

    [[nodiscard]] timeline::RecordingState state() const;
    [[nodiscard]] bool isChanging() const;
    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> isLive_;
    QPointer<overlay::VantorelControlModel> controlModel_;
    QPointer<overlay::RecallStore> store_;
};

}  // namespace vantorel::recall
