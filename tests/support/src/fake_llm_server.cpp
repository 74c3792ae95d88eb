#include "vantorel/test_support/fake_llm_server.hpp"

#include <httplib.h>

#include "vantorel/common/ascii_case.hpp"
namespace vantorel::test_support {
namespace {

using Json = nlohmann::json;

using common::ascii_lowercase;

}  // namespace

std::vector<std::string> FakeReply::split(std::string_view body, const std::vector<std::size_t>& sizes) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        if (at >= body.size()) break;
        pieces.emplace_back(body.substr(at, size));
        at += size;
    }
    if (at < body.size()) pieces.emplace_back(body.substr(at));
    return pieces;
}

nlohmann::json RecordedRequest::json() const {
    return Json::parse(body);
}

FakeLlmServer::FakeLlmServer() {
    const auto handler = [this](const std::string& method) {
        return [this, method](const httplib::Request& request, httplib::Response& response) {
            serve(method, &request, &response);
        };
    };
    http_.server().Get(".*", handler("GET"));
    http_.server().Post(".*", handler("POST"));
    http_.start();
}

FakeLlmServer::~FakeLlmServer() {
    {
        common::LockGuard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    http_.stop();
}

void FakeLlmServer::reply(const std::string& method, const std::string& path, FakeReply reply) {
    common::LockGuard lock(mutex_);
    routes_[method + " " + path].replies.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeLlmServer::requests() const {
    common::LockGuard lock(mutex_);
    return requests_;
}

void FakeLlmServer::pause_for(std::chrono::milliseconds span) {
    if (span.count() <= 0) return;
    common::UniqueLock lock(mutex_);
    stopping_changed_.wait_for(lock, span, [this]() REQUIRES(mutex_) { return stopping_; });
}

void FakeLlmServer::release_held() {
    {
        common::LockGuard lock(mutex_);
        released_ = true;
    }
    stopping_changed_.notify_all();
}

void FakeLlmServer::wait_for_release() {
    common::UniqueLock lock(mutex_);
    stopping_changed_.wait(lock, [this]() REQUIRES(mutex_) { return stopping_ || released_; });
}

void FakeLlmServer::serve(const std::string& method, const void* raw_request, void* raw_response) {
    const auto& request = *static_cast<const httplib::Request*>(raw_request);
    auto& response = *static_cast<httplib::Response*>(raw_response);
    FakeReply reply{.status = 404, .content_type = "text/plain", .chunks = {"not found"}};
    {
        common::LockGuard lock(mutex_);
        RecordedRequest recorded{
            .method = method, .path = request.path, .body = request.body, .remote_port = request.remote_port};
        for (const auto& [name, value] : request.headers) recorded.headers[ascii_lowercase(name)] = value;
        requests_.push_back(std::move(recorded));
        const auto route = routes_.find(method + " " + request.path);
        if (route != routes_.end() && !route->second.replies.empty()) {
            Route& scripted = route->second;
            reply = scripted.replies[std::min(scripted.next, scripted.replies.size() - 1)];
            ++scripted.next;
        }
    }
    pause_for(reply.pause_before);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.chunked && reply.stall_after.count() == 0) {
        std::string body;
        for (const auto& chunk : reply.chunks) body += chunk;
        response.set_content(body, reply.content_type);
        return;
    }
    response.set_chunked_content_provider(reply.content_type, [this, reply](std::size_t, httplib::DataSink& sink) {
        for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
            if (i > 0) pause_for(reply.pause_between);
            if (reply.held_from == i) wait_for_release();
            if (!sink.write(reply.chunks[i].data(), reply.chunks[i].size())) return false;
        }
        pause_for(reply.stall_after);
        if (reply.cut_off) return false;
        sink.done();
        return true;
    });
}

FakeReply FakeLlmServer::json_reply(const nlohmann::json& body, int status) {
    return FakeReply{.status = status, .content_type = "application/json", .chunks = {body.dump()}};
}

FakeReply FakeLlmServer::text(std::string body, int status, std::string content_type) {
    return FakeReply{.status = status, .content_type = std::move(content_type), .chunks = {std::move(body)}};
}

FakeReply FakeLlmServer::openai_answer(std::string_view content) {
    return json_reply({{"id", "chatcmpl-1"},
                       {"object", "chat.completion"},
                       {"choices", Json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}})}});
}

std::string FakeLlmServer::openai_stream_body(const std::vector<std::string>& pieces, SseEnd end) {
    std::string body;
    for (const auto& piece : pieces) {
        body += "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", piece}}}}})}}.dump() +
                "\n\n";
    }
    if (end == SseEnd::DoneMarker) body += "data: [DONE]\n\n";
    return body;
}

FakeReply FakeLlmServer::openai_stream(const std::vector<std::string>& pieces, SseEnd end, std::string_view field) {
    FakeReply reply{.content_type = "text/event-stream", .chunked = true};
    for (const auto& piece : pieces) {
        reply.chunks.push_back(
            "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", {{field, piece}}}}})}}.dump() + "\n\n");
    }
    if (end == SseEnd::DoneMarker) reply.chunks.emplace_back("data: [DONE]\n\n");
    return reply;
}

FakeReply FakeLlmServer::ollama_stream(const std::vector<std::string>& pieces, std::string_view field) {
    FakeReply reply{.content_type = "application/x-ndjson", .chunked = true};
    for (const auto& piece : pieces) {
        reply.chunks.push_back(
            Json{{"model", "m"}, {"message", {{"role", "assistant"}, {field, piece}}}, {"done", false}}.dump() + "\n");
    }
    reply.chunks.push_back(
        Json{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true}}.dump() + "\n");
    return reply;
}

}  // namespace vantorel::test_support
