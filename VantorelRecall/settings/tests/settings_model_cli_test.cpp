// Installing the command-line client from the settings: the outcome in the status line, the
// client's state read again, and the busy flag cleared, whatever the installer answered.
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "support/settings_model_test_environment.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {

namespace fs = std::filesystem;

class SettingsModelCliTest : public ::testing::Test {
protected:
    // An installer over a private bin folder; `onPath` says whether that folder is on PATH. The
    // functions hold the folder's path, not the fixture: the model's first read of the client's
    // state may still run on the pool after a test has ended.
    SettingsModelEnvironment environment(bool sourcePresent, bool onPath) {
        SettingsModelEnvironment env =
            testing::environmentUnder(root_.path(), (root_.path() / "nowhere.sock").string());
        const fs::path folder = bin();
        env.cli.isInstalled = [folder] { return fs::exists(folder / "vantorel"); };
        env.cli.install = [folder, sourcePresent]() -> std::expected<fs::path, std::string> {
            if (!sourcePresent) return std::unexpected(std::string("no client to copy"));
            fs::create_directories(folder);
            std::ofstream(folder / "vantorel") << "#!/bin/sh\n";
            ::chmod((folder / "vantorel").c_str(), 0755);
            return folder / "vantorel";
        };
        env.cli.isOnPath = [onPath] { return onPath; };
        env.cli.statusSummary = [folder] {
            return fs::exists(folder / "vantorel") ? std::string("installed") : std::string("not installed");
        };
        return env;
    }

    fs::path bin() const { return root_.path() / "bin"; }

    test_support::TempDir root_;
};

TEST_F(SettingsModelCliTest, AFailedInstallReportsItsReasonAndLeavesTheClientMissing) {
    VantorelSettingsModel model(environment(false, true));
    QCoro::waitFor(model.advanced()->installCliTask());
    EXPECT_EQ(model.message(), "no client to copy");
    EXPECT_FALSE(model.advanced()->isInstallingCli());
    EXPECT_FALSE(model.advanced()->cliInstalled());
    EXPECT_EQ(model.advanced()->cliStatus(), "not installed");
}

TEST_F(SettingsModelCliTest, AnInstallSaysWhereAndWhetherPathNeedsTheFolder) {
    const struct {
        bool onPath;
        const char* tail;
    } cases[] = {{true, "."}, {false, ". Add ~/.local/bin to your PATH."}};
    for (const auto& c : cases) {
        VantorelSettingsModel model(environment(true, c.onPath));
        QCoro::waitFor(model.advanced()->installCliTask());
        EXPECT_EQ(model.message().toStdString(), "Installed vantorel at " + (bin() / "vantorel").string() + c.tail);
        EXPECT_FALSE(model.advanced()->isInstallingCli());
        EXPECT_TRUE(model.advanced()->cliInstalled());
        EXPECT_EQ(model.advanced()->cliStatus(), "installed");
        fs::remove(bin() / "vantorel");
    }
}

TEST_F(SettingsModelCliTest, TheClientStateIsReadWhenTheModelIsMade) {
    environment(true, true).cli.install();
    VantorelSettingsModel model(environment(true, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.advanced()->cliStatus() == "installed"; }));
    EXPECT_TRUE(model.advanced()->cliInstalled());
}

}  // namespace
}  // namespace vantorel::settings
