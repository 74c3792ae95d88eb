// A session bus and keyring of a test's own (the session's keyring stays unlocked for the tests
// beside it), its default collection locked, and the keyring's unlock prompt answered with keys.
// The bus names the session's accessibility bus, so a program started on it is in the tree a
// reader of the session reads.
// Threading: one object per test thread; it sets the process's DBUS_SESSION_BUS_ADDRESS while it
// lives.
#pragma once

#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/test_support/build_paths.hpp"
#include "vantorel/test_support/child_process.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::app {

class LockedKeyring {
public:
    static constexpr const char* kPassword = "vantorel-test";

    LockedKeyring() {
        // Asked on the session's bus, which starts its launcher if nothing has yet.
        const auto accessibility = test_support::run_program(
            {"busctl", "--user", "call", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"});
        EXPECT_EQ(accessibility.exit_code, 0) << "the session has no accessibility bus";
        const auto quoted = accessibility.output.find('"');
        const auto address =
            quoted == std::string::npos
                ? std::string()
                : accessibility.output.substr(quoted + 1, accessibility.output.rfind('"') - quoted - 1);
        bus_.emplace("/usr/bin/dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--print-address=1"});
        const auto busAddress = bus_->read_line(std::chrono::seconds(10));
        EXPECT_TRUE(busAddress);
        // Owned before anything on the bus asks for it, so the bus never starts a launcher.
        accessibilityBus_.emplace(
            test_support::source_dir() / "VantorelApp/tests/integration/session_accessibility_bus.py",
            std::vector<std::string>{busAddress.value_or(""), address});
        EXPECT_EQ(accessibilityBus_->read_line(std::chrono::seconds(20)), "ready")
            << accessibilityBus_->read_stderr(std::chrono::seconds(1));
        busAddress_.emplace(std::initializer_list<std::pair<const char*, const char*>>{
            {"DBUS_SESSION_BUS_ADDRESS", busAddress.value_or("").c_str()}});
        // A runtime folder of its own: in the session's, this keyring would take over the session
        // keyring's control socket and leave it dead behind it.
        const auto runtime = home_.path() / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        keyring_.emplace(
            "/usr/bin/gnome-keyring-daemon",
            std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
            std::vector<std::string>{"XDG_DATA_HOME=" + (home_.path() / "data").string(),
                                     "HOME=" + home_.path().string(), "XDG_RUNTIME_DIR=" + runtime.string()});
        keyring_->write(kPassword);  // the whole of standard input is the password
        keyring_->close_stdin();
        EXPECT_TRUE(run("busctl --user status org.freedesktop.secrets", std::chrono::seconds(10)));
        EXPECT_TRUE(
            run("busctl --user call org.freedesktop.secrets /org/freedesktop/secrets "
                "org.freedesktop.Secret.Service Lock ao 1 /org/freedesktop/secrets/collection/login",
                std::chrono::seconds(5)));
    }

    static bool run(const std::string& command, std::chrono::seconds limit) {
        return QTest::qWaitFor([&] { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; },
                               static_cast<int>(std::chrono::milliseconds(limit).count()));
    }

    // The keyring's unlock prompt is on the screen.
    static bool prompted() {
        return !test_support::command_output("xdotool search --onlyvisible --class gcr-prompter").empty();
    }

    // The keys (an xdotool command line) that give the prompt the password and unlock.
    static std::string passwordKeys() {
        return std::string("xdotool key ctrl+a && xdotool type --delay 20 ") + kPassword + " && xdotool key Return";
    }

    // Keys reach the prompt once it has drawn its field: `keys` until `done`.
    static bool answer(const std::string& keys, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 10 && !done(); ++attempt) {
            run("xdotool search --onlyvisible --class gcr-prompter windowactivate --sync", std::chrono::seconds(5));
            run(keys, std::chrono::seconds(5));
            if (QTest::qWaitFor(done, 2'000)) break;
        }
        return done();
    }

private:
    test_support::TempDir home_;
    std::optional<test_support::ChildProcess> bus_;
    std::optional<test_support::ChildProcess> accessibilityBus_;
    // The session's own bus again once the test is over.
    std::optional<test_support::ScopedEnvironment> busAddress_;
    std::optional<test_support::ChildProcess> keyring_;
};

}  // namespace vantorel::app
