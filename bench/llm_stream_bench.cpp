// A streamed chat completion of 2,000 tokens from a fake OpenAI-compatible endpoint on
// 127.0.0.1 (no delay between tokens), read two ways in the same run:
// - through the daemon's path: a job submitted to the model queue, answered by the language-
//   model router, its deltas read from the token sink's channel as the agent reads them;
// - by a direct libcurl client of the same server that only splits the body into lines;
// - through the daemon's remote client alone (no queue, no router), to tell the two costs apart.
// A delta may carry several tokens that arrived together; tokens are counted in its text.
// The three take turns round by round, so a change in the machine's load falls on all of them,
// and the io_context runs on one thread, as each of the daemon's does. It prints the median time
// to the first token and to the end of the stream for each, the ratio of the whole times and the
// milliseconds the daemon's path adds to the first token: the median over the rounds of what it
// took beyond the direct client of the same round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <curl/curl.h>

#include "vantorel/models/llm_router.hpp"
#include "vantorel/models/model_queue.hpp"
#include "vantorel/models/remote_chat.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace {

using namespace vantorel::models;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using vantorel::test_support::FakeLlmServer;
using vantorel::test_support::run_coroutine;

constexpr int kTokens = 2000;
constexpr int kRounds = 51;
constexpr std::string_view kToken = "tok ";

struct Timing {
    double first_ms = 0;
    double total_ms = 0;
    int tokens = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int tokens_in(std::string_view text) {
    int count = 0;
    for (auto at = text.find(kToken); at != std::string_view::npos; at = text.find(kToken, at + kToken.size())) ++count;
    return count;
}

struct DirectRead {
    Clock::time_point start;
    std::string pending;
    Timing timing;
};

std::size_t on_direct_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& read = *static_cast<DirectRead*>(user);
    read.pending.append(data, size * count);
    std::size_t begin = 0;
    for (auto end = read.pending.find('\n'); end != std::string::npos; end = read.pending.find('\n', begin)) {
        const std::string_view line(read.pending.data() + begin, end - begin);
        if (line.starts_with("data: {")) {
            if (read.timing.tokens++ == 0) read.timing.first_ms = ms_since(read.start);
        }
        begin = end + 1;
    }
    read.pending.erase(0, begin);
    return size * count;
}

Timing direct_round(CURL* easy, const std::string& url, const std::string& body) {
    DirectRead read{.start = Clock::now()};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_direct_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &read);
    curl_easy_perform(easy);
    curl_slist_free_all(headers);
    read.timing.total_ms = ms_since(read.start);
    return read.timing;
}

asio::awaitable<Timing> daemon_round(ModelQueue queue, LlmTokenSink sink) {
    auto [sender, receiver] = vantorel::common::make_bounded_channel<LlmDelta>(kLlmDeltaChannelRoom);
    std::optional<LlmTokenSinkGuard> guard;
    const auto start = Clock::now();
    auto id = queue.submit_prepared(LlmInput{.prompt = "count", .system = "bench"}, JobPriority::interactive(),
                                    [&](const std::string& job_id) { guard.emplace(sink.install(job_id, sender)); });
    { auto dropped = std::move(sender); }
    Timing timing;
    while (auto delta = co_await receiver.receive()) {
        if (timing.tokens == 0) timing.first_ms = ms_since(start);
        timing.tokens += tokens_in(delta->text);
    }
    const auto finished = co_await queue.wait(*id);
    if (!finished || finished->state != JobState::Done) std::fprintf(stderr, "llm_stream_bench: the job failed\n");
    timing.total_ms = ms_since(start);
    co_return timing;
}

// The daemon's remote client alone, without the queue and the router, to tell their costs apart.
asio::awaitable<Timing> client_round(LlmRuntimeConfig config, HttpClient client) {
    auto [sender, receiver] = vantorel::common::make_bounded_channel<LlmDelta>(kLlmDeltaChannelRoom);
    const auto start = Clock::now();
    auto read = [](LlmDeltaReceiver receiver, Clock::time_point start) -> asio::awaitable<Timing> {
        Timing timing;
        while (auto delta = co_await receiver.receive()) {
            if (timing.tokens == 0) timing.first_ms = ms_since(start);
            timing.tokens += tokens_in(delta->text);
        }
        co_return timing;
    };
    // Named: GCC 12 destroys a temporary of a co_await expression twice.
    LlmInput input{.prompt = "count", .system = "bench"};
    Cancellation cancellation;
    auto [text, timing] = co_await (
        generate_remote(std::move(config), std::move(input), std::move(sender), std::move(client), cancellation) &&
        read(std::move(receiver), start));
    if (!text) std::fprintf(stderr, "llm_stream_bench: the request failed\n");
    timing.total_ms = ms_since(start);
    co_return timing;
}

Timing median(std::vector<Timing> rounds) {
    const auto middle = rounds.size() / 2;
    auto by = [&](auto field) {
        std::ranges::sort(rounds, {}, field);
        return rounds[middle].*field;
    };
    return Timing{
        .first_ms = by(&Timing::first_ms), .total_ms = by(&Timing::total_ms), .tokens = rounds[middle].tokens};
}

}  // namespace

int main() {
    FakeLlmServer server;
    std::vector<std::string> pieces(kTokens, std::string(kToken));
    server.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_stream(pieces));

    const std::string url = server.base_url() + "/v1/chat/completions";
    const std::string body = R"({"messages":[{"content":"count","role":"user"}],"model":"bench","stream":true})";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();

    LlmRuntimeConfig config;
    config.provider = vantorel::protocol::LlmProvider::OpenAiCompatible;
    config.base_url = server.base_url();
    config.chat_model = "bench";
    SharedLlmConfig shared;
    shared.set(config);
    auto router = std::make_shared<LlmRouterAdapter>(shared);
    asio::io_context io;
    auto queue = ModelQueue::create(io.get_executor(), {router});
    auto client = HttpClient::create(kRouterClientOptions);

    // The three paths take turns, so a change in the machine's load falls on all of them.
    std::vector<Timing> direct;
    std::vector<Timing> routed;
    std::vector<Timing> client_only;
    for (int i = 0; i < kRounds; ++i) {
        direct.push_back(direct_round(easy, url, body));
        routed.push_back(run_coroutine(io, daemon_round(*queue, router->token_sink())));
        client_only.push_back(run_coroutine(io, client_round(config, *client)));
    }
    curl_easy_cleanup(easy);

    const Timing base = median(direct);
    const Timing ours = median(routed);
    std::printf("%-22s %10s %10s %8s %12s\n", "path", "first ms", "total ms", "tokens", "tokens/s");
    for (const auto& [name, t] :
         {std::pair{"direct libcurl", base}, std::pair{"remote client alone", median(client_only)},
          std::pair{"queue + router", ours}}) {
        std::printf("%-22s %10.3f %10.3f %8d %12.0f\n", name, t.first_ms, t.total_ms, t.tokens,
                    t.tokens / (t.total_ms / 1000.0));
    }
    std::printf("ratio total queue+router / direct: %.2f (goal <= 1.2)\n", ours.total_ms / base.total_ms);
    std::vector<double> added;
    for (std::size_t i = 0; i < routed.size(); ++i) added.push_back(routed[i].first_ms - direct[i].first_ms);
    std::ranges::sort(added);
    std::printf("first token added by queue+router: %.3f ms (goal <= 2 ms)\n", added[added.size() / 2]);
    return ours.tokens == kTokens && base.tokens == kTokens ? 0 : 1;
}
