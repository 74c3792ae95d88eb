// The settings model's environment in a test: the daemon at `socketPath`, and the data, model and
// log folders under the test's own `root`. Tests add what else they script.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "vantorel/settings/vantorel_settings_model.hpp"

namespace vantorel::settings::testing {

inline SettingsModelEnvironment environmentUnder(const std::filesystem::path& root, std::string socketPath) {
    SettingsModelEnvironment environment;
    environment.socketPath = std::move(socketPath);
    environment.defaultDataDirectory = root / "data";
    environment.defaultModelDirectory = root / "models";
    environment.logDirectory = root / "logs";
    return environment;
}

}  // namespace vantorel::settings::testing
