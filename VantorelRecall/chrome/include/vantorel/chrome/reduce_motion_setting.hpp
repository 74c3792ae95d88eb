// Whether the user asked the desktop for less motion: GNOME's interface setting
// "enable-animations" turned off. A desktop without that schema never reduces motion. The value
// follows the setting while the application runs (GSettings reports changes through the GLib
// main loop Qt's event dispatcher runs). Reads come from dconf's memory-mapped database, so they
// never wait on another process. The composition root holds the application's one
// (recall::ScreenServices), which the recall screen's controller reads through its engine
// (shell::EngineServices) and hands on to its views.
// Threading: GUI thread only.
#pragma once

#include <QtCore/QObject>

#include <memory>

namespace vantorel::chrome {

class ReduceMotionSetting : public QObject {
    Q_OBJECT
public:
    ReduceMotionSetting();
    ~ReduceMotionSetting() override;

    [[nodiscard]] bool reducesMotion() const { return reducesMotion_; }

Q_SIGNALS:
    void reducesMotionChanged();

private:
    struct Source;
    void read();

    std::unique_ptr<Source> source_;
    bool reducesMotion_ = false;
};

}  // namespace vantorel::chrome
