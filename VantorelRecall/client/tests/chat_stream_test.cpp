// The chat stream against a fake daemon that streams events, stays silent, or refuses.
#include <fcntl.h>
#include <future>

#include <gtest/gtest.h>

#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/fake_daemon.hpp"

namespace vantorel::recall_client {
namespace {

using nlohmann::json;
using testing::FakeDaemon;
using testing::wait_for_hangup;
using testing::write_bytes;
using Event = ChatStreamEvent;

struct Drained {
    std::vector<Event> events;
    // Empty for a normal end.
    std::string error;
};

Drained drain(ChatStream& stream) {
    Drained drained;
    for (;;) {
        auto next = stream.next();
        if (!next) {
            drained.error = next.error().description();
            return drained;
        }
        if (!*next) return drained;
        drained.events.push_back(std::move(**next));
    }
}

TEST(ChatStreamTest, DeliversEventsInOrderUntilTheTurnEnds) {
    const struct {
        std::string_view name;
        std::string sent;
        std::vector<Event> events;
        std::string error;
    } cases[] = {
        {"done ends the turn",
         "{\"kind\":\"started\",\"message_id\":\"m\",\"conversation_id\":\"c\"}\n"
         "{\"kind\":\"token\",\"text\":\"Hel\"}\n\n{\"kind\":\"heartbeat\"}\n{\"kind\":\"token\",\"text\":\"lo\"}\n"
         "{\"kind\":\"done\",\"message_id\":\"m\",\"conversation_id\":\"c\"}\n{\"kind\":\"token\",\"text\":\"late\"}\n",
         {Event{Event::Started{"m", "c"}}, Event{Event::Token{"Hel"}}, Event{Event::Token{"lo"}},
          Event{Event::Done{"m", "c"}}},
         ""},
        {"an aborted turn ends the stream",
         "{\"kind\":\"token\",\"text\":\"Hel\"}\n"
         "{\"kind\":\"aborted\",\"message_id\":\"m\",\"conversation_id\":\"c\"}\n{\"kind\":\"token\",\"text\":\"late\"}"
         "\n",
         {Event{Event::Token{"Hel"}}, Event{Event::Aborted{"m", "c"}}},
         ""},
        {"a hang-up without done",
         "{\"kind\":\"token\",\"text\":\"a\"}\n{\"kind\":\"token\",\"text\":\"b\"}",
         {Event{Event::Token{"a"}}, Event{Event::Token{"b"}}},
         ""},
        {"a refused request",
         "{\"protocol_version\":12,\"ok\":false,\"error\":\"chat streams are not built yet\"}\n",
         {Event{Event::Error{"chat streams are not built yet", contract::ErrorCode::Failed}}},
         ""},
        {"a line that is not JSON",
         "{\"kind\":\"token\",\"text\":\"a\"}\nnot json\n{\"kind\":\"done\"}\n",
         {Event{Event::Token{"a"}}},
         "expected ident at line 1 column 2"},
        {"another protocol",
         "{\"protocol_version\":11,\"ok\":true,\"data\":{\"kind\":\"done\"}}\n",
         {},
         "Unsupported daemon protocol 11"},
    };
    for (const auto& [name, sent, events, error] : cases) {
        FakeDaemon daemon([&sent](int fd, const std::string&) { write_bytes(fd, sent); });
        UnixSocketDaemonClient client(daemon.path());
        auto stream = client.chatStream(std::nullopt, "hello");
        const auto drained = drain(stream);
        EXPECT_EQ(drained.events, events) << name;
        EXPECT_EQ(drained.error, error) << name;
        daemon.wait_until_served(1);
        EXPECT_EQ(json::parse(daemon.requests().at(0)), (json{{"type", "chat_stream"}, {"message", "hello"}})) << name;
    }
}

TEST(ChatStreamTest, ADaemonSilentPastThePieceTimeOutFailsTheStream) {
    std::promise<void> hung_up;
    FakeDaemon daemon([&hung_up](int fd, const std::string&) {
        write_bytes(fd, "{\"kind\":\"started\",\"message_id\":\"m\",\"conversation_id\":\"c\"}\n");
        write_bytes(fd, "{\"kind\":\"token\",\"text\":\"The\"}\n");
        wait_for_hangup(fd);
        hung_up.set_value();
    });
    UnixSocketDaemonClient client(daemon.path(), {.chatPieceSeconds = 0.3});
    auto stream = client.chatStream(std::nullopt, "hello");
    const auto drained = drain(stream);
    EXPECT_EQ(drained.events, (std::vector<Event>{Event{Event::Started{"m", "c"}}, Event{Event::Token{"The"}}}));
    EXPECT_EQ(drained.error, "Could not reach vantoreld: daemon did not respond within 0.3s");
    // The stream lets the daemon go, so the turn there ends as on a hang-up.
    hung_up.get_future().wait();
}

TEST(ChatStreamTest, CancellingASilentTurnHangsUpAtOnce) {
    std::promise<void> hung_up;
    FakeDaemon daemon([&hung_up](int fd, const std::string&) {
        write_bytes(fd, "{\"kind\":\"started\",\"message_id\":\"m\",\"conversation_id\":\"c\"}\n");
        wait_for_hangup(fd);
        hung_up.set_value();
    });
    UnixSocketDaemonClient client(daemon.path());
    auto stream = client.chatStream("c", "hello");
    ASSERT_EQ(stream.next().value(), (Event{Event::Started{"m", "c"}}));
    auto consumer = std::async(std::launch::async, [&stream] { return drain(stream); });
    stream.cancel();
    const auto rest = consumer.get();
    EXPECT_TRUE(rest.events.empty());
    EXPECT_EQ(rest.error, "");
    hung_up.get_future().wait();
    EXPECT_EQ(json::parse(daemon.requests().at(0)),
              (json{{"type", "chat_stream"}, {"conversation_id", "c"}, {"message", "hello"}}));
}

TEST(ChatStreamTest, ACancelBeforeTheSocketExistsStillSendsTheRequest) {
    FakeDaemon daemon([](int fd, const std::string&) { wait_for_hangup(fd); });
    UnixSocketDaemonClient client(daemon.path());
    {
        auto stream = client.chatStream(std::nullopt, "x");
        stream.cancel();
        EXPECT_EQ(drain(stream).error, "");
    }
    daemon.wait_until_served(1);
    EXPECT_EQ(daemon.requests().size(), 1U);
}

TEST(ChatStreamTest, AFinishedStreamNeverShutsDownADescriptorNumberReusedSinceThen) {
    FakeDaemon daemon([](int fd, const std::string&) { write_bytes(fd, "{\"kind\":\"done\"}\n"); });
    UnixSocketDaemonClient client(daemon.path());
    auto stream = client.chatStream(std::nullopt, "x");
    EXPECT_EQ(drain(stream).events.size(), 1U);
    // The reader has closed its socket; the lowest free numbers are taken again.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    stream.cancel();
    write_bytes(pair[1], "still open");
    char bytes[10];
    EXPECT_EQ(::read(pair[0], bytes, sizeof(bytes)), 10);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(ChatStreamTest, ANoDaemonFailureIsTheStreamsError) {
    UnixSocketDaemonClient client("/nonexistent/vantorel.sock");
    auto stream = client.chatStream(std::nullopt, "x");
    EXPECT_EQ(drain(stream).error, "Could not reach vantoreld: connect: No such file or directory");
}

}  // namespace
}  // namespace vantorel::recall_client
