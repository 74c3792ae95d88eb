#include "vantorel/common/log.hpp"
#include "vantorel/common/log_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace vantorel::common {
namespace {

class RecordingSink final : public LogSink {
public:
    void write_line(std::string_view line) noexcept override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    auto function() {
        return [this] { return now; };
    }
};

TEST(LoggerTest, EachMessageBecomesOnePrefixedLineWithControlsEscaped) {
    struct Case {
        std::string_view component;
        std::string message;
        std::string line;
    };
    const std::vector<Case> cases{
        {"capture-shim", "starting", "capture-shim: starting\n"},
        {"", "removed 2 stale capture staging file(s)", "removed 2 stale capture staging file(s)\n"},
        {"record_start", "a\nrecord_start: forged", "record_start: a\\nrecord_start: forged\n"},
        {"c", "tab\there\rcr", "c: tab\\there\\rcr\n"},
        {"c", std::string("nul\0bell\x07 del\x7f", 14), "c: nul\\x00bell\\x07 del\\x7f\n"},
        {"c",
         "csi \xc2\x9b"
         "31m",
         "c: csi \\u009b31m\n"},
        {"c", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\ \"",
         "c: caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \\ \"\n"},
        {"c", "bad \xff tail \xe2\x80", "c: bad \\xff tail \\xe2\\x80\n"},
        {"c", "overlong \xc0\xaf", "c: overlong \\xc0\\xaf\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingSink sink;
        Logger logger(c.component, {.sink = &sink});
        logger.write(c.message);
        EXPECT_EQ(sink.lines, std::vector<std::string>{c.line});
    }
}

TEST(LoggerTest, FormatsItsArgumentsAndCanDropIllFormedLines) {
    RecordingSink sink;
    Logger logger("record_start", {.invalid_utf8 = InvalidUtf8::DropLine, .sink = &sink});
    logger.log("session {} audio={}", "01J", true);
    logger.write("path \xff");
    logger.write("next");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"record_start: session 01J audio=true\n", "record_start: next\n"}));
}

TEST(LoggerTest, RepeatedMessagesAreCountedOnceTheBurstIsWritten) {
    RecordingSink sink;
    ManualClock clock;
    Logger logger("gop packer", {.sink = &sink, .clock = clock.function()});
    for (int i = 0; i < 7; ++i) logger.write("disk full");
    EXPECT_EQ(sink.lines.size(), kLogRepeatBurst);
    logger.write("recovered");
    logger.write("disk full");
    const std::vector<std::string> expected{
        "gop packer: disk full\n", "gop packer: disk full\n",
        "gop packer: disk full\n", "gop packer: the previous line was repeated 4 more time(s)\n",
        "gop packer: recovered\n", "gop packer: disk full\n",
    };
    EXPECT_EQ(sink.lines, expected);
}

TEST(LoggerTest, AFreshWindowWritesTheMessageAgainAfterItsCount) {
    RecordingSink sink;
    ManualClock clock;
    {
        Logger logger("asr backlog", {.sink = &sink, .clock = clock.function()});
        for (std::size_t i = 0; i < kLogRepeatBurst + 2; ++i) logger.write("stalled");
        clock.now += kLogRepeatWindow;
        logger.write("stalled");
        for (std::size_t i = 0; i < kLogRepeatBurst; ++i) logger.write("stalled");
        EXPECT_EQ(sink.lines.size(), 2 * kLogRepeatBurst + 1);
        EXPECT_EQ(sink.lines[kLogRepeatBurst], "asr backlog: the previous line was repeated 2 more time(s)\n");
        EXPECT_EQ(sink.lines[kLogRepeatBurst + 1], "asr backlog: stalled\n");
    }
    // The logger's end reports what it still held back.
    EXPECT_EQ(sink.lines.back(), "asr backlog: the previous line was repeated 1 more time(s)\n");
}

TEST(LoggerTest, LinesPastTheLimitOfAWindowAreCountedAndTheCountComesWithTheNextWindow) {
    RecordingSink sink;
    ManualClock clock;
    {
        Logger logger("", {.sink = &sink, .clock = clock.function(), .line_limit = 2});
        for (int i = 0; i < 5; ++i) logger.log("client error: line {}", i);
        EXPECT_EQ(sink.lines, (std::vector<std::string>{"client error: line 0\n", "client error: line 1\n"}));
        clock.now += kLogRepeatWindow;
        logger.write("client error: later");
        for (int i = 0; i < 4; ++i) logger.write("client error: again");
    }
    const std::vector<std::string> expected{
        "client error: line 0\n",
        "client error: line 1\n",
        "3 line(s) were not written: more than 2 came within 10 s\n",
        "client error: later\n",
        "client error: again\n",
        // The logger's end reports what it still held back.
        "3 line(s) were not written: more than 2 came within 10 s\n",
    };
    EXPECT_EQ(sink.lines, expected);
}

// Points standard error somewhere else for the life of the object.
class RedirectedStandardError {
public:
    explicit RedirectedStandardError(int fd) : saved_(::dup(STDERR_FILENO)) {
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
        } else {
            ::close(STDERR_FILENO);
        }
    }
    ~RedirectedStandardError() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(LoggerTest, AWriteThatStandardErrorRefusesNeitherFailsNorRaisesSigpipe) {
    ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Logger logger("capture-shim");
    for (const int target : {pipe_ends[1], full, -1}) {
        SCOPED_TRACE(target);
        RedirectedStandardError redirected(target);
        errno = 0;
        logger.log("line to nowhere {}", target);
        EXPECT_EQ(errno, 0);
    }
    ::close(pipe_ends[1]);
    ::close(full);
    // A SIGPIPE left pending would end the test program as soon as the signal is unblocked.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(QuotedClientTextTest, QuotesEscapesAndCapsTheText) {
    struct Case {
        std::string text;
        std::size_t cap;
        std::string quoted;
    };
    const std::vector<Case> cases{
        {"plain", 10, "\"plain\""},
        {"say \"hi\" \\o/", 20, "\"say \\\"hi\\\" \\\\o/\""},
        {"", 3, "\"\""},
        {"abcdef", 3, "\"abc\"… (6 bytes)"},
        {"\xc3\xa9t\xc3\xa9 ok", 3, "\"\xc3\xa9t\xc3\xa9\"… (8 bytes)"},
        {"x\xffy", 10, "\"x\xef\xbf\xbdy\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quoted_client_text(c.text, c.cap), c.quoted);
    }
}

TEST(QuotedClientTextTest, ALongClientTextStaysShortInTheLine) {
    RecordingSink sink;
    Logger logger("client error", {.sink = &sink});
    logger.log("unknown request {}", quoted_client_text(std::string(100'000, 'A') + "\nforged"));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_LT(sink.lines[0].size(), kClientTextCap + 64);
    EXPECT_NE(sink.lines[0].find("… (100007 bytes)"), std::string::npos);
}

}  // namespace
}  // namespace vantorel::common

namespace vantorel::common {
namespace {

TEST(SplitAtLineBreaks, EveryBreakOfOutsideTextEndsAPiece) {
    using Pieces = std::vector<std::string_view>;
    const std::pair<std::string_view, Pieces> cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r", {"a", "b", ""}},
        {"a\vb\fc", {"a", "b", "c"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        {"\n\n", {"", "", ""}},
        {"a\xE2\x80"
         "b",
         {"a\xE2\x80"
          "b"}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(split_at_line_breaks(text), pieces) << text;
}

}  // namespace
}  // namespace vantorel::common
