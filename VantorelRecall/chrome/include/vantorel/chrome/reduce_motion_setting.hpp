// Whether the user asked the desktop for less motion: GNOME's interface setting
// "enable-animations" turned off. A desktop without that schema never reduces motion. The value
// follows the setting while the application runs (GSettings reports changes through the GLib
// main loop Qt's event dispatcher runs). Reads come from dconf's memory-mapped database, so they
// never wait on another process.
// Threading: GUI thread only; shared() lives as long as the application.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace vantorel::chrome {

class ReduceMotionSetting : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ReduceMotion)
    QML_SINGLETON
    Q_PROPERTY(bool reducesMotion READ reducesMotion NOTIFY reducesMotionChanged)
public:
    // One per process: QML asks for its singleton through create().
    static ReduceMotionSetting& shared();
    // The QML singleton is the shared instance, owned by C++.
    static ReduceMotionSetting* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    ~ReduceMotionSetting() override;

    [[nodiscard]] bool reducesMotion() const { return reducesMotion_; }

Q_SIGNALS:
    void reducesMotionChanged();

private:
    struct Source;
    ReduceMotionSetting();
    void read();

    std::unique_ptr<Source> source_;
    bool reducesMotion_ = false;
};

}  // namespace vantorel::chrome
