#include "vantorel/shim_core/event.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "vantorel/shim_core/event_writer.hpp"

namespace vantorel::shim {
namespace {

Event still_event() {
    Event event;
    event.event = "artifact";
    event.kind = ArtifactKind::Screen;
    event.path = "/tmp/out/screen-x.jpg";
    event.content_type = std::string(content_type_of(ArtifactKind::Screen));
    event.started_at_ms = 1700000000123;
    event.ended_at_ms = 1700000000123;
    event.byte_count = 4096;
    event.request_id = "r-1";
    return event;
}

TEST(EventTest, EncodesExactLines) {
    struct Case {
        Event event;
        std::string line;
    };
    Event audio;
    audio.event = "artifact";
    audio.kind = ArtifactKind::SystemAudio;
    audio.path = "/o/system_audio-A.m4a";
    audio.content_type = std::string(content_type_of(ArtifactKind::SystemAudio));
    audio.started_at_ms = -5;
    audio.ended_at_ms = 10;
    audio.byte_count = 18446744073709551615u;
    const std::vector<Case> cases = {
        {Event::stopped(), R"({"event":"stopped"})"},
        {Event::ready(1, 1512, 982), R"({"event":"ready","display_id":1,"width":1512,"height":982})"},
        {Event::warning("invalid_command", "unknown command Stop"),
         R"({"event":"warning","code":"invalid_command","message":"unknown command Stop"})"},
        {Event::failed("startup", "a \"quoted\"\\ line\n\t\x01 é/"),
         "{\"event\":\"failed\",\"code\":\"startup\",\"message\":\"a \\\"quoted\\\"\\\\ line\\n\\t\\u0001 é\\/\"}"},
        {still_event(),
         R"({"event":"artifact","kind":"screen","path":"\/tmp\/out\/screen-x.jpg","content_type":"image\/jpeg",)"
         R"("started_at_ms":1700000000123,"ended_at_ms":1700000000123,"byte_count":4096,"request_id":"r-1"})"},
        {audio,
         R"({"event":"artifact","kind":"system_audio","path":"\/o\/system_audio-A.m4a","content_type":"audio\/mp4",)"
         R"("started_at_ms":-5,"ended_at_ms":10,"byte_count":18446744073709551615})"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_event(c.event), c.line);
}

TEST(EventTest, LinesReadBackWithAnyJsonReader) {
    const auto line = encode_event(still_event());
    ASSERT_TRUE(line.has_value());
    const auto parsed = nlohmann::json::parse(*line);
    EXPECT_EQ(parsed.at("path"), "/tmp/out/screen-x.jpg");
    EXPECT_EQ(parsed.at("content_type"), "image/jpeg");
    EXPECT_FALSE(parsed.contains("display_id"));
}

TEST(EventTest, TextThatIsNotUtf8IsNotEncoded) {
    Event event = still_event();
    event.path = "/tmp/\xff.jpg";
    EXPECT_FALSE(encode_event(event).has_value());
}

TEST(EventWriterTest, ConcurrentSendersWriteWholeLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    constexpr int per_thread = 500;
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t count;
        while ((count = read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
    });
    {
        EventWriter writer(fds[1]);
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&writer, t] {
                for (int i = 0; i < per_thread; ++i) {
                    writer.send(Event::warning("audio_append", std::string(100 + t * 50, static_cast<char>('a' + t))));
                }
            });
        }
        for (std::thread& sender : senders) sender.join();
        Event broken = Event::stopped();
        broken.message = "\xc3";
        writer.send(broken);  // dropped without a trace
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);

    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto parsed = nlohmann::json::parse(received.substr(start, end - start));
        EXPECT_EQ(parsed.at("event"), "warning");
        ++lines;
    }
    EXPECT_EQ(start, received.size());
    EXPECT_EQ(lines, 4u * per_thread);
}

}  // namespace
}  // namespace vantorel::shim
