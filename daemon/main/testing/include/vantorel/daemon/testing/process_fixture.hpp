// What every test of the real vantoreld starts from: a keyring account of the test's own, so the
// daemon it starts opens its vault under a key no test running beside it replaces, and a private
// directory holding the daemon's data directory and its socket. Also the environment that points
// the daemon's language model at an OpenAI-compatible endpoint, and the one that runs the local
// assistant pack on the fake worker.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon::testing {

class DaemonProcessTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path socket_path() const { return root_.path() / "run" / "vantorel.sock"; }
    [[nodiscard]] std::filesystem::path data_dir() const { return root_.path() / "data"; }

    // The daemon's options for a chat model served at `base_url` (ending in "/v1").
    [[nodiscard]] static test_support::DaemonProcess::Options openai_endpoint(const std::string& base_url,
                                                                              const std::string& chat_model) {
        return {.environment = {{"VANTOREL_LLM_PROVIDER", "openai_compatible"},
                                {"VANTOREL_LLM_BASE_URL", base_url},
                                {"VANTOREL_LLM_CHAT_MODEL", chat_model}}};
    }

    // The daemon's options for the local assistant pack, whose worker is the fake one playing
    // the generations of `script`. Writes the launcher the daemon starts, <root>/mlx-worker,
    // which first writes its process id to `pid_file` when one is given.
    [[nodiscard]] test_support::DaemonProcess::Options fake_local_worker(
        const std::filesystem::path& script, const std::optional<std::filesystem::path>& pid_file = std::nullopt) {
        const auto worker = root_.path() / "mlx-worker";
        std::ofstream launcher(worker);
        launcher << "#!/bin/sh\n";
        if (pid_file) launcher << "echo $$ > '" << pid_file->string() << "'\n";
        launcher << "exec '" << (test_support::binary_dir() / "tests" / "fake_mlx_worker").string() << "' '"
                 << script.string() << "'\n";
        launcher.close();
        std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
        return {.environment = {{"VANTOREL_MLX_WORKER", worker.string()}, {"VANTOREL_LLM_PROVIDER", "mlx_local"}}};
    }

    test_support::PrivateKeyringAccount keyring_account_;
    test_support::TempDir root_;
};

}  // namespace vantorel::daemon::testing
