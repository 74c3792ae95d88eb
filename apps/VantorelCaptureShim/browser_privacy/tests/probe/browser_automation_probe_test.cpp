#include "vantorel/browser_privacy/browser_automation_probe.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::browser_privacy {
namespace {

namespace fs = std::filesystem;
using State = BrowserPrivacyState;

const State kPrivate = State::private_browsing(BrowserPrivacyEvidence::BrowserAutomation);

// A stand-in scripting runner: a shell script that plays one behaviour, records its arguments
// and its process id next to itself.
class ProbeTest : public ::testing::Test {
protected:
    vantorel::test_support::TempDir temp_;
    void SetUp() override { dir_ = temp_.path(); }
    void TearDown() override {
        if (fs::exists(dir_ / "descendant")) ::kill(static_cast<pid_t>(std::stol(recorded("descendant"))), SIGKILL);
    }

    fs::path runner(const std::string& body) {
        const fs::path path = dir_ / "runner";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo $$ > '" << (dir_ / "pid").string() << "'\n"
                            << "printf '%s\\n' \"$@\" > '" << (dir_ / "arguments").string() << "'\n"
                            << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    bool runner_started() const { return fs::exists(dir_ / "pid"); }
    std::string recorded(const char* name) const {
        std::ifstream in(dir_ / name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    pid_t runner_pid() const { return static_cast<pid_t>(std::stol(recorded("pid"))); }

    fs::path dir_;
};

class TestHost final : public AutomationHost {
public:
    TestHost(AutomationPermission permission, std::optional<fs::path> runner)
        : permission_(permission), runner_(std::move(runner)) {}

    AutomationPermission permission_to_automate(std::string_view) const override {
        ++permission_checks;
        return permission_;
    }
    std::optional<fs::path> script_runner() const override { return runner_; }

    mutable std::atomic<int> permission_checks{0};

private:
    AutomationPermission permission_;
    std::optional<fs::path> runner_;
};

struct RunnerCase {
    std::string name;
    std::string body;
    State expected;
};

class RunnerBehaviourTest : public ProbeTest, public ::testing::WithParamInterface<RunnerCase> {};

TEST_P(RunnerBehaviourTest, AnswersFromTheRunner) {
    TestHost host(AutomationPermission::Granted, runner(GetParam().body));
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("com.google.Chrome"),
              GetParam().expected);
    EXPECT_TRUE(runner_started());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerBehaviourTest,
    ::testing::Values(RunnerCase{"Private", "echo vantorel:private", kPrivate},
                      RunnerCase{"PrivateWithBlanks", "printf '  vantorel:private \\n\\n'", kPrivate},
                      RunnerCase{"Regular", "echo vantorel:regular",
                                 State::regular(BrowserPrivacyEvidence::BrowserAutomation)},
                      RunnerCase{"UnknownAnswer", "echo vantorel:unknown", State::unknown()},
                      RunnerCase{"NoOutput", "true", State::unknown()},
                      RunnerCase{"FailingExitStatusBeatsOutput", "echo vantorel:private; exit 1", State::unknown()},
                      RunnerCase{"KilledBySignal", "echo vantorel:private; kill -9 $$", State::unknown()},
                      RunnerCase{"OutputNotUtf8", "printf 'vantorel:private\\377'", State::unknown()},
                      RunnerCase{"StderrIsNotRead", "echo vantorel:private >&2", State::unknown()},
                      RunnerCase{"StdinIsTheNullDevice", "read line || echo vantorel:private", kPrivate}),
    [](const ::testing::TestParamInfo<RunnerCase>& info) { return info.param.name; });

TEST_F(ProbeTest, PassesTheScriptAsOneArgumentAfterDashE) {
    TestHost host(AutomationPermission::Granted, runner("echo vantorel:regular"));
    (void)BrowserAutomationProbe(host, common::Environment::of_this_process()).query("com.Google.Chrome");
    const auto query = BrowserPrivacyAutomationQuery::make("com.Google.Chrome");
    EXPECT_EQ(recorded("arguments"), "-e\n" + query->script + "\n");
}

TEST_F(ProbeTest, SlowRunnerIsTerminatedAndReapedBeforeRunReturns) {
    TestHost host(AutomationPermission::Granted, runner("echo vantorel:private; exec sleep 30"));
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("chromium"), State::unknown());
    ASSERT_TRUE(runner_started());
    EXPECT_EQ(::kill(runner_pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProbeTest, RunnerIgnoringTerminationIsKilled) {
    TestHost host(AutomationPermission::Granted, runner("trap '' TERM; while :; do sleep 0.05; done"));
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("chromium"), State::unknown());
    EXPECT_EQ(::kill(runner_pid(), 0), -1);
}

TEST_F(ProbeTest, DescendantHoldingTheOutputOpenDoesNotBlock) {
    TestHost host(AutomationPermission::Granted,
                  runner("echo vantorel:private; sleep 30 & echo $! > '" + (dir_ / "descendant").string() + "'"));
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("chromium"), kPrivate);
}

TEST_F(ProbeTest, BrowsersWithoutScriptedQueryRunNothing) {
    TestHost host(AutomationPermission::Granted, runner("echo vantorel:private"));
    const BrowserAutomationProbe probe(host, common::Environment::of_this_process());
    for (const char* identifier :
         {"com.apple.Safari", "org.mozilla.firefox", "firefox", "company.thebrowser.dia", "org.gnome.TextEditor", ""}) {
        EXPECT_EQ(probe.query(identifier), State::unknown()) << identifier;
    }
    EXPECT_EQ(probe.query(std::nullopt), State::unknown());
    EXPECT_EQ(host.permission_checks, 0);
    EXPECT_FALSE(runner_started());
}

TEST_F(ProbeTest, WithoutPermissionNothingIsRun) {
    TestHost host(AutomationPermission::NotGranted, runner("echo vantorel:private"));
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("google-chrome"),
              State::unknown());
    EXPECT_EQ(host.permission_checks, 1);
    EXPECT_FALSE(runner_started());
}

TEST_F(ProbeTest, MissingOrRelativeRunnerAnswersUnknown) {
    const fs::path script = runner("echo vantorel:private");
    // A relative name would find the runner here if it were resolved against the working directory.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    for (const std::optional<fs::path>& path : {std::optional<fs::path>(), std::optional<fs::path>(dir_ / "absent"),
                                                std::optional<fs::path>(script.filename())}) {
        TestHost host(AutomationPermission::Granted, path);
        EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("chromium"),
                  State::unknown());
    }
    fs::current_path(previous);
    EXPECT_FALSE(runner_started());
}

TEST(LinuxAutomationHost, NeverGrantsAutomation) {
    const LinuxAutomationHost host;
    EXPECT_EQ(host.permission_to_automate("google-chrome"), AutomationPermission::NotGranted);
    EXPECT_EQ(host.script_runner(), std::nullopt);
    EXPECT_EQ(BrowserAutomationProbe(host, common::Environment::of_this_process()).query("com.google.Chrome"),
              State::unknown());
}

}  // namespace
}  // namespace vantorel::browser_privacy
