// The endpoint client's transfers against a fake endpoint on 127.0.0.1: a reader slower than the
// network holds the body back, a reader that stops reading ends at the total time-out, and a
// transfer outlives neither the context it runs in nor a task off every I/O context.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <curl/curl.h>

#include "vantorel/models/http_client.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::models {
namespace {

using namespace std::chrono_literals;
using test_support::FakeLlmServer;
using test_support::FakeReply;
using test_support::run_coroutine;

// 2 MiB that no two offsets share a pattern of, so a piece lost or repeated shows.
std::string large_body() {
    std::string body;
    for (int i = 0; body.size() < 2 * 1024 * 1024; ++i) body += std::to_string(i) + ',';
    return body;
}

HttpRequest get(const FakeLlmServer& server, const std::string& path = "/large") {
    return HttpRequest{.method = HttpMethod::Get, .url = *EndpointUrl::parse(server.base_url() + path)};
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds span) {
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    co_await timer.async_wait(asio::use_awaitable);
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { server_.reply("GET", "/large", FakeLlmServer::text(body_, 200)); }

    const std::string body_ = large_body();
    FakeLlmServer server_;
    asio::io_context io_;
};

TEST_F(HttpClientTest, ASlowReaderHoldsTheBodyBackAndGetsItWhole) {
    struct Read {
        std::string body;
        std::vector<std::size_t> pieces;
    };
    auto task = [](HttpClient client, HttpRequest request) -> asio::awaitable<Read> {
        auto response = co_await client.send(std::move(request));
        EXPECT_TRUE(response.has_value()) << response.error().text();
        Read read;
        if (!response) co_return read;
        EXPECT_EQ(response->status(), 200);
        while (auto chunk = co_await response->next_chunk()) {
            if (!*chunk) break;
            read.body += **chunk;
            read.pieces.push_back((*chunk)->size());
            // Long enough for the whole body to cross the loopback, were it not held back.
            if (read.pieces.size() <= 4) co_await sleep_for(50ms);
        }
        co_return read;
    };
    const auto read = run_coroutine(io_, task(*HttpClient::create({}), get(server_)), 2);
    EXPECT_EQ(read.body, body_);
    // The transfer stops taking once 64 KiB wait; one write of libcurl's may have come first.
    for (const std::size_t piece : read.pieces) EXPECT_LE(piece, 64 * 1024 + CURL_MAX_WRITE_SIZE);
}

TEST_F(HttpClientTest, AReaderThatStopsReadingEndsAtTheTotalTimeOut) {
    auto task = [](HttpClient client, HttpRequest request) -> asio::awaitable<std::string> {
        auto response = co_await client.send(std::move(request));
        if (!response) co_return "send failed: " + response.error().text();
        co_await sleep_for(900ms);
        auto rest = co_await response->read_all(16 * 1024 * 1024);
        co_return rest ? "read it all" : rest.error().text();
    };
    auto client = HttpClient::create({.connect_timeout = 2s, .total_timeout = 400ms});
    EXPECT_EQ(run_coroutine(io_, task(*client, get(server_))),
              "the 400 ms time-out passed while the response was not being read");
}

TEST_F(HttpClientTest, ATransferRunningWhenItsContextEndsIsAbandoned) {
    auto stalled = FakeLlmServer::text("partial", 200);
    stalled.chunked = true;
    stalled.stall_after = 30s;
    server_.reply("GET", "/stalled", stalled);
    auto context = std::make_unique<asio::io_context>();
    auto read = [](HttpClient client, HttpRequest request) -> asio::awaitable<void> {
        auto response = co_await client.send(std::move(request));
        if (response) (void)co_await response->read_all(1024);
    };
    asio::co_spawn(*context, read(*HttpClient::create({}), get(server_, "/stalled")), asio::detached);
    while (server_.requests().empty()) context->run_for(5ms);
    context->run_for(50ms);
    // Ends the transfer and the reading task with it; the sanitizers see what is left.
    context.reset();
}

TEST(HttpClient, ATaskOffEveryIoContextCannotSend) {
    FakeLlmServer server;
    asio::thread_pool pool(1);
    auto task = [](HttpClient client, HttpRequest request) -> asio::awaitable<std::string> {
        auto response = co_await client.send(std::move(request));
        co_return response ? "sent" : response.error().text();
    };
    auto result = asio::co_spawn(pool, task(*HttpClient::create({}), get(server)), asio::use_future);
    EXPECT_EQ(result.get(), "could not start the transfer: the task does not run on an I/O context");
    pool.join();
}

}  // namespace
}  // namespace vantorel::models
