#include "vantorel/settings/settings_unlock_monitor.hpp"

namespace vantorel::settings {

bool SettingsUnlockMonitor::keyPressed(const QString& text, int modifiers, bool isAutoRepeat, double timestampMs) {
    constexpr int kBlocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (isAutoRepeat || (modifiers & kBlocking) != 0 || text.isEmpty()) return false;
    const auto characters = text.toStdString();
    if (sequence_.consume(characters, timestampMs / 1000.0)) Q_EMIT unlocked();
    return SettingsDeveloperUnlockSequence::isPhraseLetter(characters);
}

}  // namespace vantorel::settings
