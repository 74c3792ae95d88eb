// The settings model's environment in a test: the daemon at `socketPath`, and the data, model and
// log folders under the test's own `root`, the preferences in the test session's settings file.
// Tests add what else they script.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"

namespace vantorel::settings::testing {

// The settings file the application would open, opened once for the models a test builds (which
// have no composition root to hand them its own).
inline QSettings& sessionPreferences() {
    static QSettings preferences(VantorelPreferences::settingsFile());
    return preferences;
}

inline SettingsModelEnvironment environmentUnder(const std::filesystem::path& root, std::string socketPath) {
    SettingsModelEnvironment environment(sessionPreferences());
    environment.socketPath = std::move(socketPath);
    environment.defaultDataDirectory = root / "data";
    environment.defaultModelDirectory = root / "models";
    environment.logDirectory = root / "logs";
    return environment;
}

}  // namespace vantorel::settings::testing
