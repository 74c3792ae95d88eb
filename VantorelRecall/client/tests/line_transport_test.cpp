// The socket exchanges against a fake daemon that answers, stays silent, closes early, or
// sends its reply in unusual pieces.
#include <csignal>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "support/outcome.hpp"
#include "vantorel/recall_client/line_transport.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/fake_daemon.hpp"

namespace vantorel::recall_client {
namespace {

using nlohmann::json;
using testing::FakeDaemon;
using testing::outcome;
using testing::success_line;
using testing::wait_for_hangup;
using testing::write_bytes;
namespace Transport = UnixLineTransport;
using namespace std::string_literals;

constexpr std::string_view kStatusRequest = "{\"type\":\"status\"}\n";

std::string header(std::int64_t byte_length) {
    return success_line({{"id", "a1"}, {"content_type", "image/jpeg"}, {"byte_length", byte_length}});
}

// An exchange in a set of its own, which nothing quits.
template <class... Args>
auto exchange(Args&&... args) {
    ExchangesInFlight alone;
    return Transport::exchange(alone, std::forward<Args>(args)...);
}

template <class... Args>
auto exchangeArtifact(Args&&... args) {
    ExchangesInFlight alone;
    return Transport::exchangeArtifact(alone, std::forward<Args>(args)...);
}

std::string text_of(const ArtifactPayload& payload) {
    return std::string(reinterpret_cast<const char*>(payload.bytes.data()), payload.bytes.size());
}

TEST(LineTransportTest, ReturnsTheFirstLineAndDropsWhatFollows) {
    FakeDaemon daemon([](int fd, const std::string&) { write_bytes(fd, "{\"ok\":true}\nmore bytes\n"); });
    const auto line = exchange(daemon.path(), kStatusRequest, 30);
    ASSERT_TRUE(line) << line.error().description();
    EXPECT_EQ(*line, "{\"ok\":true}");
    EXPECT_EQ(daemon.requests(), std::vector<std::string>{"{\"type\":\"status\"}"});
}

// Each says what failed, and its step tells a socket nothing answers on from a daemon that hung up
// before its reply, for callers that say what to do about either.
TEST(LineTransportTest, ConnectionFailuresSayWhatFailed) {
    using Step = DaemonClientError::Step;
    const auto step = [](const ClientResult<std::string>& result) {
        const auto* daemon = result ? nullptr : result.error().daemon();
        return daemon != nullptr ? std::optional(daemon->step()) : std::nullopt;
    };
    FakeDaemon silent([](int fd, const std::string&) { wait_for_hangup(fd); });
    const auto timedOut = exchange(silent.path(), kStatusRequest, 0.2);
    EXPECT_EQ(outcome(timedOut), "Could not reach vantoreld: daemon did not respond within 0.2s");
    EXPECT_EQ(step(timedOut), Step::other);

    FakeDaemon closing([](int, const std::string&) {});
    const auto hungUp = exchange(closing.path(), kStatusRequest, 30);
    EXPECT_EQ(outcome(hungUp), "Could not reach vantoreld: empty response");
    EXPECT_EQ(step(hungUp), Step::awaitingReply);

    test_support::TempDir dir;
    for (const std::string& path : {(dir.path() / "none.sock").string(), std::string()}) {
        const auto nobody = exchange(path, kStatusRequest, 30);
        EXPECT_EQ(outcome(nobody), "Could not reach vantoreld: connect: No such file or directory") << path;
        EXPECT_EQ(step(nobody), Step::connecting) << path;
    }
}

TEST(LineTransportTest, AReadErrorAfterPartOfTheLineIsAConnectionError) {
    // The daemon leaves request bytes unread and closes, so the client's read fails with a
    // reset after the part of the reply that did arrive.
    FakeDaemon daemon([](int fd, const std::string&) { write_bytes(fd, "{\"protocol_version\":12,"); });
    const auto reset = exchange(daemon.path(), "{\"type\":\"status\"}\nunread", 30);
    EXPECT_EQ(outcome(reset), "Could not reach vantoreld: read: Connection reset by peer");
    ASSERT_TRUE(!reset && reset.error().daemon());
    EXPECT_EQ(reset.error().daemon()->step(), DaemonClientError::Step::awaitingReply);
}

// Writes one byte at a time, never a line feed, until the client hangs up.
void trickle(int fd, std::chrono::milliseconds pause) {
    while (::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(pause);
}

TEST(LineTransportTest, AHostileDaemonCannotHoldAnExchangePastItsDeadlineOrItsBound) {
    // Each byte comes well within the deadline, but the line never ends.
    FakeDaemon trickling([](int fd, const std::string&) { trickle(fd, std::chrono::milliseconds(50)); });
    EXPECT_EQ(outcome(exchange(trickling.path(), kStatusRequest, 0.5)),
              "Could not reach vantoreld: daemon did not respond within 0.5s");

    // A line that never ends is read up to its bound and no further, and called too long: what
    // lies past the bound is never seen, so the reply is not called invalid.
    std::atomic<std::size_t> sent{0};
    FakeDaemon endless([&sent](int fd, const std::string&) {
        const std::string chunk(64 * 1024, '[');
        for (ssize_t count; (count = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;) sent += count;
    });
    constexpr std::size_t kBound = 1024 * 1024;
    EXPECT_EQ(outcome(exchange(endless.path(), kStatusRequest, 30, kBound)),
              "vantoreld's reply is longer than the 1 MB this client reads");
    endless.wait_until_served(1);
    EXPECT_LT(sent.load(), 4 * kBound);
}

TEST(LineTransportTest, WhatADaemonAnswersIsReportedEvenWhenItClosesEarly) {
    // A daemon that refuses a request before reading all of it, and closes.
    FakeDaemon refusing([](int fd, const std::string&) {
        write_bytes(fd, R"({"protocol_version":12,"ok":false,"error":"request line is too long"})"
                        "\n");
    });
    const std::string long_request = std::string(kStatusRequest) + std::string(8 * 1024 * 1024, 'x');
    const auto refused = exchange(refusing.path(), long_request, 30);
    ASSERT_TRUE(refused) << refused.error().description();
    EXPECT_EQ(*refused, R"({"protocol_version":12,"ok":false,"error":"request line is too long"})");

    // Something that is no reply at all, then a reset, is garbage, not a lost connection.
    FakeDaemon garbage([](int fd, const std::string&) { write_bytes(fd, "HTTP/1.1 400 Bad Request"); });
    EXPECT_EQ(outcome(exchange(garbage.path(), "{\"type\":\"status\"}\nunread", 30)),
              "vantoreld returned invalid JSON");
}

TEST(LineTransportTest, QuittingEndsTheExchangesInFlightAndShortensLaterOnes) {
    FakeDaemon silent([](int fd, const std::string&) { wait_for_hangup(fd); });
    ExchangesInFlight quitting;
    ExchangesInFlight other;
    auto waiting = std::async(
        std::launch::async, [&] { return outcome(Transport::exchange(quitting, silent.path(), kStatusRequest, 30)); });
    FakeDaemon alsoSilent([](int fd, const std::string&) { wait_for_hangup(fd); });
    auto elsewhere = std::async(
        std::launch::async, [&] { return outcome(Transport::exchange(other, alsoSilent.path(), kStatusRequest, 2)); });
    ASSERT_TRUE(test_support::eventually([&] { return !silent.requests().empty() && !alsoSilent.requests().empty(); }));
    quitting.endForQuit();
    EXPECT_EQ(waiting.get(), "Could not reach vantoreld: the application is quitting");
    EXPECT_EQ(outcome(Transport::exchange(quitting, silent.path(), kStatusRequest, 30)),
              "Could not reach vantoreld: daemon did not respond within 1s");
    // Another set's exchange runs to its own deadline.
    EXPECT_EQ(elsewhere.get(), "Could not reach vantoreld: daemon did not respond within 2s");
}

TEST(LineTransportTest, APathMustFitTheSocketAddress) {
    test_support::TempDir dir;
    const std::string base = (dir.path() / "").string();
    // 107 bytes and the terminating zero fill the 108-byte path field exactly.
    const std::string fits = base + std::string(107 - base.size(), 's');
    EXPECT_EQ(outcome(exchange(fits, kStatusRequest, 30)),
              "Could not reach vantoreld: connect: No such file or directory");
    EXPECT_EQ(outcome(exchange(fits + "s", kStatusRequest, 30)), "Could not reach vantoreld: socket path is too long");
}

TEST(LineTransportTest, ASocketServedByAnotherUserIsRefusedBeforeTheRequestIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    test_support::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = (dir.path() / "foreign.sock").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Listens as "nobody" and reports whether a request line ever arrived.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
        ::chmod(path.c_str(), 0777);
        ::listen(listener, 1);
        (void)!::write(ready[1], "r", 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        char byte;
        ::_exit(::read(connection, &byte, 1) > 0 ? 1 : 0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(outcome(exchange(path, kStatusRequest, 30)),
              "Could not reach vantoreld: socket is served by another user (uid 65534)");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the foreign listener received request bytes";
}

extern "C" void ignore_signal(int) {}

// Waits until the thread is blocked waiting for the reply, as /proc reports it.
void wait_until_reading(pid_t thread) {
    const std::string file = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    for (;;) {
        std::ifstream in(file);
        long number = -1;
        in >> number;
        if (number == SYS_read || number == SYS_poll || number == SYS_ppoll) return;
        std::this_thread::yield();
    }
}

TEST(LineTransportTest, AnInterruptedReadIsRetried) {
    struct sigaction action {};
    action.sa_handler = ignore_signal;  // no SA_RESTART: the read returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::promise<void> interrupted;
    auto interrupted_done = interrupted.get_future();
    FakeDaemon daemon([&](int fd, const std::string&) {
        interrupted_done.wait();
        write_bytes(fd, "{\"ok\":true}\n");
    });
    std::promise<pid_t> reader_id;
    auto reader = std::async(std::launch::async, [&] {
        reader_id.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        return exchange(daemon.path(), kStatusRequest, 30);
    });
    const pid_t thread = reader_id.get_future().get();
    wait_until_reading(thread);
    ::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR1);
    interrupted.set_value();
    const auto line = reader.get();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_TRUE(line) << line.error().description();
    EXPECT_EQ(*line, "{\"ok\":true}");
}

TEST(LineTransportTest, FramedBodiesAreReadExactly) {
    const struct {
        std::string_view name;
        std::string reply;
        std::string result;
    } cases[] = {
        {"header and body in one write", header(5) + "a\nb\r\0"s, "a\nb\r\0"s},
        {"empty body", header(0), ""},
        {"short body", header(10) + "abc", "Could not reach vantoreld: artifact body ended early"},
        {"negative length", header(-1), "vantoreld returned invalid JSON"},
        {"past the bound", header(Transport::kMaxArtifactBodyBytes + 1) + "x", "vantoreld returned invalid JSON"},
        {"bytes beyond the announced body", header(1) + "xy", "vantoreld returned invalid JSON"},
        {"refusal",
         R"({"protocol_version":12,"ok":false,"error":"artifact not found"})"
         "\n",
         "artifact not found"},
        {"no data",
         R"({"protocol_version":12,"ok":true})"
         "\n",
         "vantoreld returned no data"},
        {"data that is not an object", success_line("x"), "vantoreld returned invalid JSON"},
        {"header without a length", success_line({{"id", "a"}, {"content_type", "image/jpeg"}}),
         "vantoreld's reply does not decode at `byte_length`: missing"},
        {"other version",
         R"({"protocol_version":13,"ok":true,"data":{}})"
         "\n",
         "Unsupported daemon protocol 13"},
    };
    for (const auto& [name, reply, result] : cases) {
        FakeDaemon daemon([&reply](int fd, const std::string&) { write_bytes(fd, reply); });
        const auto payload = exchangeArtifact(daemon.path(), "{\"type\":\"read_artifact\"}\n", 5);
        EXPECT_EQ(payload ? text_of(*payload) : payload.error().description(), result) << name;
        if (payload) {
            EXPECT_EQ(payload->id, "a1") << name;
        }
    }
}

TEST(LineTransportTest, ABodyOfExactlyTheBoundIsRead) {
    const std::string body(static_cast<std::size_t>(Transport::kMaxArtifactBodyBytes), 'v');
    FakeDaemon daemon([&body](int fd, const std::string&) {
        write_bytes(fd, header(Transport::kMaxArtifactBodyBytes));
        write_bytes(fd, body);
    });
    const auto payload = exchangeArtifact(daemon.path(), "{\"type\":\"read_gop_segment\"}\n");
    ASSERT_TRUE(payload) << payload.error().description();
    EXPECT_EQ(payload->bytes.size(), body.size());
}

TEST(LineTransportTest, ABodyThatStopsArrivingTimesOut) {
    FakeDaemon daemon([](int fd, const std::string&) {
        write_bytes(fd, header(4) + "ab");
        wait_for_hangup(fd);
    });
    EXPECT_EQ(outcome(exchangeArtifact(daemon.path(), "{\"type\":\"read_artifact\"}\n", 0.2)),
              "Could not reach vantoreld: artifact body ended early");
}

TEST(LineTransportTest, StreamLinesIncludeAnUnterminatedLastLine) {
    const struct {
        std::string_view sent;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\ntwo", {"one", "two"}},
        {"\n\n", {"", ""}},
        {"a\nstop\nafter\n", {"a", "stop"}},
    };
    for (const auto& [sent, expected] : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        write_bytes(pair[1], sent);
        ::shutdown(pair[1], SHUT_WR);
        std::vector<std::string> lines;
        const auto read = Transport::readLines(
            pair[0], Transport::kStreamPieceTimeoutSeconds, [] { return false; },
            [&lines](std::string_view line) -> ClientResult<bool> {
                lines.emplace_back(line);
                return line != "stop";
            });
        EXPECT_TRUE(read);
        EXPECT_EQ(lines, expected) << sent;
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

}  // namespace
}  // namespace vantorel::recall_client
