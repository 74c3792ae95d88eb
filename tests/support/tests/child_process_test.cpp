// The child-process helper against real programs: the pipes drained while it waits, writes to a
// process that stopped reading, the child's own signal defaults and environment, and runs to
// completion.
#include "vantorel/test_support/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantorel::test_support {
namespace {

ChildProcess shell(const std::string& script, const std::vector<std::string>& environment = {}) {
    return ChildProcess("/bin/sh", {"-c", script}, environment);
}

TEST(ChildProcessTest, BothOutputPipesAreDrainedWhileItWaits) {
    // Far more than a pipe holds on each stream: a wait that left either undrained would stall
    // the process until the deadline killed it.
    auto child = shell("head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero; echo; echo last; exit 3");
    const ProcessExit exit = child.wait();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 3);
    EXPECT_EQ(child.read_stderr().size(), 300000u);
    EXPECT_EQ(child.read_line(), std::string(300000, '\0'));
    EXPECT_EQ(child.read_line(), "last");
    EXPECT_EQ(child.read_line(), std::nullopt);
}

TEST(ChildProcessTest, WritingToAProcessThatStoppedReadingFailsWithoutEndingTheTest) {
    auto child = shell("exec 0<&-; echo closed");
    ASSERT_EQ(child.read_line(), "closed");
    EXPECT_FALSE(child.write(std::string(200000, 'x')));
    EXPECT_EQ(child.wait().code, 0);
}

TEST(ChildProcessTest, ClosedReaderEndsTheChildEvenWhenTheTestIgnoresSigpipe) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    auto child = shell("read line; echo after");
    std::signal(SIGPIPE, previous);
    child.close_stdout();
    ASSERT_TRUE(child.write("go\n"));
    const ProcessExit exit = child.wait();
    EXPECT_FALSE(exit.exited);
    EXPECT_EQ(exit.signal, SIGPIPE);
}

TEST(ChildProcessTest, ExtraEnvironmentReplacesTheTestsOwnEntry) {
    ASSERT_EQ(::setenv("VANTOREL_CHILD_PROBE", "inherited", 1), 0);
    auto child = shell("env | grep '^VANTOREL_CHILD_PROBE='", {"VANTOREL_CHILD_PROBE=set"});
    const auto ending = child.finish();
    ::unsetenv("VANTOREL_CHILD_PROBE");
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.lines, std::vector<std::string>{"VANTOREL_CHILD_PROBE=set"});
}

TEST(ChildProcessTest, FinishKeepsAnUnterminatedLastLineAndTheLog) {
    auto child = shell("echo one; echo oops >&2; printf two; exit 5");
    const auto ending = child.finish();
    EXPECT_EQ(ending.lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ending.log, "oops\n");
    EXPECT_EQ(ending.status, 5);
}

TEST(ChildProcessTest, ProgramThatCannotStartIsAnError) {
    EXPECT_THROW(ChildProcess("/nonexistent/program"), std::runtime_error);
}

TEST(RunProgramTest, RunsToItsEnd) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exit_code;
        std::string output;
    };
    const std::vector<Case> cases{
        {{"cat"}, std::string("a\nb\0c", 5), 0, std::string("a\nb\0c", 5)},
        {{"sh", "-c", "cat >/dev/null; printf done; exit 4"}, "ignored", 4, "done"},
        {{"sh", "-c", "kill -TERM $$"}, "", -1, ""},
        {{"vantorel-no-such-program"}, "", -1, ""},
        {{}, "", -1, ""},
    };
    for (const Case& c : cases) {
        const ProgramResult result = run_program(c.arguments, c.input);
        const std::string name = c.arguments.empty() ? "<none>" : c.arguments.back();
        EXPECT_EQ(result.exit_code, c.exit_code) << name;
        EXPECT_EQ(result.output, c.output) << name;
    }
}

}  // namespace
}  // namespace vantorel::test_support
