// A fake language-model endpoint on 127.0.0.1 for tests and benchmarks: an HTTP/1.1 server
// (cpp-httplib) on a port of its own that answers each method and path with scripted replies,
// in order (the last one repeats), and records every request. Builders make the bodies both
// wires use: OpenAI-compatible JSON replies and server-sent events, Ollama NDJSON streams,
// the model lists and the model descriptions. A streamed reply is written chunk by chunk as
// given, so a test decides where the bytes split; it may pause between chunks or hold the
// connection open after them. Unscripted paths answer 404.
// Threading: the server runs on its own threads; every method is safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/common/mutex.hpp"
#include "vantorel/test_support/loopback_http_server.hpp"

namespace vantorel::test_support {

struct FakeReply {
    int status = 200;
    std::string content_type = "application/json";
    // Written one after another; with `chunked` each is one chunk of the chunked encoding.
    std::vector<std::string> chunks;
    bool chunked = false;
    // How long the status line and headers wait, as an endpoint that is slow to start answering.
    std::chrono::milliseconds pause_before{0};
    std::chrono::milliseconds pause_between{0};
    // The chunk from which the rest waits for release_held() (or the server's stop), so that a
    // test sees the reply partial for as long as it needs to (chunked only).
    std::optional<std::size_t> held_from;
    // How long the connection stays open after the last chunk before the body ends.
    std::chrono::milliseconds stall_after{0};
    // The connection is dropped after the last chunk instead of ending the body (chunked only).
    bool cut_off = false;
    std::vector<std::pair<std::string, std::string>> headers;

    // The whole body cut into pieces of the given sizes (the rest in a last piece).
    [[nodiscard]] static std::vector<std::string> split(std::string_view body, const std::vector<std::size_t>& sizes);
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    int remote_port = 0;

    [[nodiscard]] nlohmann::json json() const;
};

enum class SseEnd : std::uint8_t { DoneMarker, Close };

class FakeLlmServer {
public:
    FakeLlmServer();
    FakeLlmServer(const FakeLlmServer&) = delete;
    FakeLlmServer& operator=(const FakeLlmServer&) = delete;
    ~FakeLlmServer();

    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const { return http_.base_url(); }
    [[nodiscard]] int port() const noexcept { return http_.port(); }

    void reply(const std::string& method, const std::string& path, FakeReply reply);
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Lets every reply's held chunks go, now and from now on.
    void release_held();

    [[nodiscard]] static FakeReply json_reply(const nlohmann::json& body, int status = 200);
    [[nodiscard]] static FakeReply text(std::string body, int status, std::string content_type = "text/plain");
    // {"choices":[{"message":{"role":"assistant","content":…}}]}.
    [[nodiscard]] static FakeReply openai_answer(std::string_view content);
    // One "data: {…}\n\n" event per piece under "/choices/0/delta/<field>", each its own chunk.
    [[nodiscard]] static FakeReply openai_stream(const std::vector<std::string>& pieces,
                                                 SseEnd end = SseEnd::DoneMarker, std::string_view field = "content");
    // One {"message":{"role":"assistant","<field>":…},"done":false} line per piece, then a done line.
    [[nodiscard]] static FakeReply ollama_stream(const std::vector<std::string>& pieces,
                                                 std::string_view field = "content");
    // The same bytes as one body, to be split by the caller.
    [[nodiscard]] static std::string openai_stream_body(const std::vector<std::string>& pieces, SseEnd end);

private:
    struct Route {
        std::vector<FakeReply> replies;
        std::size_t next = 0;
    };
    void serve(const std::string& method, const void* request, void* response);
    // Waits up to `span`, or less once the server stops.
    void pause_for(std::chrono::milliseconds span);
    // Waits until release_held(), or the server stops.
    void wait_for_release();

    mutable common::Mutex mutex_;
    common::ConditionVariable stopping_changed_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool released_ GUARDED_BY(mutex_) = false;
    std::map<std::string, Route> routes_ GUARDED_BY(mutex_);  // keyed by "METHOD path"
    std::vector<RecordedRequest> requests_ GUARDED_BY(mutex_);
    // Last, so that it stops (and its answers end) before the state they use goes.
    LoopbackHttpServer http_{"fake LLM server"};
};

}  // namespace vantorel::test_support
