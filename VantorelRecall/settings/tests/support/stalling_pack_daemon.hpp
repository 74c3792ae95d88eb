// A vantoreld whose embedding pack downloads from the fake hub: a small file that stalls halfway,
// so a download can be held in the queue and paused. Its model worker is the fake one, or the
// daemon would refuse the pack. The model's environment sees the daemon and its model folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/settings_model_test_environment.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_hub.hpp"
#include "vantorel/test_support/fake_model_worker.hpp"

namespace vantorel::settings::testing {

struct StallingPackDaemon {
    explicit StallingPackDaemon(const std::filesystem::path& root)
        : socket(root / "run" / "vantorel.sock"),
          models(root / "models"),
          worker(root / "worker"),
          environment(environmentUnder(root, socket.string())) {
        hub.add_file("o/embed", "main", "e.gguf",
                     {.content = content, .behaviour = test_support::FileBehaviour::StallHalfway});
        daemon.emplace(
            socket, root / "data",
            test_support::DaemonProcess::Options{.environment = {{"VANTOREL_MODEL_WORKER", worker.program().string()},
                                                                 {"VANTOREL_MODEL_DIR", models.string()},
                                                                 {"HF_ENDPOINT", hub.endpoint()},
                                                                 {"VANTOREL_EMBEDDING_REPOSITORY", "o/embed"},
                                                                 {"VANTOREL_EMBEDDING_FILE", "e.gguf"}}});
        environment.defaultModelDirectory = models;
    }

    const std::string content = std::string(300000, 'e');
    std::filesystem::path socket;
    std::filesystem::path models;
    test_support::FakeHub hub;
    const test_support::FakeModelWorker worker;
    std::optional<test_support::DaemonProcess> daemon;
    SettingsModelEnvironment environment;
};

}  // namespace vantorel::settings::testing
