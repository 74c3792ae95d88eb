#include "vantorel/settings/settings_unlock_monitor.hpp"

#include <chrono>

#include "vantorel/common/clock.hpp"

namespace vantorel::settings {

bool SettingsUnlockMonitor::keyPressed(const QString& text, int modifiers, bool isAutoRepeat) {
    constexpr int kBlocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (isAutoRepeat || (modifiers & kBlocking) != 0 || text.isEmpty()) return false;
    const auto characters = text.toStdString();
    const double seconds = std::chrono::duration<double>(common::steady_now().time_since_epoch()).count();
    if (sequence_.consume(characters, seconds)) Q_EMIT unlocked();
    return SettingsDeveloperUnlockSequence::isPhraseLetter(characters);
}

}  // namespace vantorel::settings
