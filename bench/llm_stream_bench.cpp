// A streamed chat answer of 2,000 pieces from a fake OpenAI-compatible endpoint on 127.0.0.1
// (no delay between pieces), read three ways in the same run:
// - through the real vantoreld: a chat_stream request on its socket, the turn stored in its
//   vault as every chat turn is (conversation, user row, turn row, settling), its event lines
//   read until `done`; the vault holds 100,000 recorded moments, one every 10 s up to noon (UTC)
//   of the day it runs, so the day's activity the turn reads first is 4,320 of them
//   (VANTOREL_BENCH_LLM_MOMENTS sets another number, 0 an empty vault);
// - by a direct libcurl client of the same endpoint that only splits the body into lines;
// - by the daemon's own remote client in this process (its HTTP client and line parsing, no
//   queue, no router, no socket, no storage).
// The two direct clients send the very request the daemon sent for its first turn (its prompt,
// the turn's seed and the message), so that all three put the same bytes on the wire and the
// endpoint does the same work for each.
// The baseline is the faster of the two direct clients in each round, so the daemon is never
// measured against a slow client. The three take turns round by round, so a change in the
// machine's load falls on all of them. It prints the median time to the first piece and to the
// end for each (and of the last piece: what comes after it in the daemon is the stored turn's
// settling), the ratio of the daemon's whole time to the baseline's, and the milliseconds the
// daemon adds to the first piece: the median over the rounds of what it took beyond the baseline
// of the same round. Goals: <= 1.2x the whole time, <= +2 ms to the first piece. With
// VANTOREL_BENCH_EARLIER_DAEMON naming another build of vantoreld (an earlier commit's), that
// one is read the same way in the same rounds, with a vault of its own, and printed beside it.
// The fake endpoint runs in this process, so the two direct clients are woken by it as threads of
// its own process; the direct libcurl client is also run in a process of its own, as the daemon
// is, and printed beside them (not part of the baseline), with the daemon's ratios against it.
// The machine's load average is printed before and after. Run inside scripts/test-session (the
// daemon keeps its vault key in the session's keyring).
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <curl/curl.h>

#include "timeline_vault.hpp"
#include "vantorel/models/llm_router.hpp"
#include "vantorel/models/remote_chat.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/run_coroutine.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace {

using namespace vantorel::models;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using vantorel::test_support::DaemonProcess;
using vantorel::test_support::FakeLlmServer;
using vantorel::test_support::run_coroutine;

constexpr int kPieces = 2000;
constexpr int kRounds = 31;
constexpr std::string_view kPiece = "tok ";
constexpr std::size_t kVaultMoments = 100'000;

struct Timing {
    double first_ms = 0;
    double last_ms = 0;  // the last piece
    double total_ms = 0;
    int pieces = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int pieces_in(std::string_view text) {
    int count = 0;
    for (auto at = text.find(kPiece); at != std::string_view::npos; at = text.find(kPiece, at + kPiece.size())) ++count;
    return count;
}

// Splits bytes into lines and hands each to `on_line`; what a line reader of either side does.
class Lines {
public:
    template <class OnLine>
    void feed(std::string_view bytes, OnLine&& on_line) {
        pending_.append(bytes);
        std::size_t begin = 0;
        for (auto end = pending_.find('\n', begin); end != std::string::npos; end = pending_.find('\n', begin)) {
            on_line(std::string_view(pending_.data() + begin, end - begin));
            begin = end + 1;
        }
        pending_.erase(0, begin);
    }

private:
    std::string pending_;
};

struct DirectRead {
    Clock::time_point start;
    Lines lines;
    Timing timing;
};

std::size_t on_direct_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& read = *static_cast<DirectRead*>(user);
    read.lines.feed(std::string_view(data, size * count), [&read](std::string_view line) {
        if (!line.starts_with("data: {")) return;
        if (read.timing.pieces == 0) read.timing.first_ms = ms_since(read.start);
        read.timing.last_ms = ms_since(read.start);
        read.timing.pieces += pieces_in(line);
    });
    return size * count;
}

Timing direct_round(CURL* easy, const std::string& url, const std::string& body) {
    DirectRead read{.start = Clock::now()};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_direct_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &read);
    curl_easy_perform(easy);
    curl_slist_free_all(headers);
    read.timing.total_ms = ms_since(read.start);
    return read.timing;
}

// The direct libcurl client in a process of its own (this program, started again with
// --direct-client): one round for each line it reads, its timing written back as a line.
int direct_client_main(const std::string& url, const char* body_path) {
    std::ifstream file(body_path);
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    for (char go[8]; std::fgets(go, sizeof go, stdin) != nullptr;) {
        const Timing timing = direct_round(easy, url, body);
        std::printf("%f %f %f %d\n", timing.first_ms, timing.last_ms, timing.total_ms, timing.pieces);
        std::fflush(stdout);
    }
    curl_easy_cleanup(easy);
    return 0;
}

class DirectClientProcess {
public:
    DirectClientProcess(const std::string& url, const std::filesystem::path& body_path) {
        int to_child[2] = {-1, -1};
        int from_child[2] = {-1, -1};
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string body = body_path.string();
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--direct-client"),
                              const_cast<char*>(url.c_str()), const_cast<char*>(body.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_ = ::fdopen(to_child[1], "w");
        from_ = ::fdopen(from_child[0], "r");
    }
    DirectClientProcess(const DirectClientProcess&) = delete;
    DirectClientProcess& operator=(const DirectClientProcess&) = delete;
    ~DirectClientProcess() {
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    Timing round() {
        Timing timing;
        if (pid_ <= 0 || to_ == nullptr || from_ == nullptr) return timing;
        std::fputs("go\n", to_);
        std::fflush(to_);
        if (std::fscanf(from_, "%lf %lf %lf %d", &timing.first_ms, &timing.last_ms, &timing.total_ms, &timing.pieces) !=
            4) {
            return Timing{};
        }
        return timing;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// The daemon's remote client alone, in this process, sending `messages` as they are.
asio::awaitable<Timing> client_round(LlmRuntimeConfig config, HttpClient client, std::vector<ChatMessage> messages) {
    auto [sender, receiver] = vantorel::common::make_bounded_channel<LlmDelta>(kLlmDeltaChannelRoom);
    const auto start = Clock::now();
    auto read = [](LlmDeltaReceiver receiver, Clock::time_point start) -> asio::awaitable<Timing> {
        Timing timing;
        while (auto delta = co_await receiver.receive()) {
            if (timing.pieces == 0) timing.first_ms = ms_since(start);
            timing.last_ms = ms_since(start);
            timing.pieces += pieces_in(delta->text);
        }
        co_return timing;
    };
    // Named (co_await_operand.hpp).
    LlmInput input{.prompt = {}, .system = std::nullopt, .messages = std::move(messages)};
    Cancellation cancellation;
    auto [text, timing] = co_await (
        generate_remote(std::move(config), std::move(input), std::move(sender), std::move(client), cancellation) &&
        read(std::move(receiver), start));
    if (!text) std::fprintf(stderr, "llm_stream_bench: the request failed: %s\n", text.error().text().c_str());
    timing.total_ms = ms_since(start);
    co_return timing;
}

// One chat_stream request on a connection of its own, read as the application's client reads:
// line by line until `done` (or `error`).
Timing socket_round(const std::filesystem::path& socket_path) {
    Timing timing;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    const std::string request = R"({"type":"chat_stream","message":"Count for me"})"
                                "\n";
    const auto start = Clock::now();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        std::fprintf(stderr, "llm_stream_bench: could not send to the daemon\n");
        ::close(fd);
        return timing;
    }
    Lines lines;
    bool ended = false;
    char buffer[65536];
    while (!ended) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)), [&](std::string_view line) {
            if (line.find(R"("kind":"token")") != std::string_view::npos) {
                if (timing.pieces == 0) timing.first_ms = ms_since(start);
                timing.last_ms = ms_since(start);
                timing.pieces += pieces_in(line);
            } else if (line.find(R"("kind":"done")") != std::string_view::npos ||
                       line.find(R"("kind":"error")") != std::string_view::npos) {
                if (line.find("error") != std::string_view::npos)
                    std::fprintf(stderr, "llm_stream_bench: %.*s\n", static_cast<int>(line.size()), line.data());
                ended = true;
            }
        });
    }
    timing.total_ms = ms_since(start);
    ::close(fd);
    return timing;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

Timing median(const std::vector<Timing>& rounds) {
    std::vector<double> first;
    std::vector<double> last;
    std::vector<double> total;
    for (const auto& round : rounds) {
        first.push_back(round.first_ms);
        last.push_back(round.last_ms);
        total.push_back(round.total_ms);
    }
    return Timing{.first_ms = median(first),
                  .last_ms = median(last),
                  .total_ms = median(total),
                  .pieces = rounds[rounds.size() / 2].pieces};
}

void print_row(const char* name, const Timing& t) {
    std::printf("%-34s %10.3f %10.3f %10.3f %8d %12.0f\n", name, t.first_ms, t.last_ms, t.total_ms, t.pieces,
                t.pieces / (t.total_ms / 1000.0));
}

void print_load(const char* when) {
    std::ifstream file("/proc/loadavg");
    double one_minute = 0;
    file >> one_minute;
    std::printf("load average %s: %.1f\n", when, one_minute);
}

std::size_t vault_moments() {
    const char* text = std::getenv("VANTOREL_BENCH_LLM_MOMENTS");
    if (text == nullptr || *text == '\0') return kVaultMoments;
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// The first seeded moment, so that the last is at noon (UTC) today: the vault is made again
// on another day.
std::int64_t seed_start(std::size_t moments) {
    constexpr std::int64_t kDayMs = 86'400'000;
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return now_ms / kDayMs * kDayMs + kDayMs / 2 - static_cast<std::int64_t>(moments) * 10'000;
}

// A daemon of its own, with a vault of its own (a copy of `seeded` when there is one), speaking
// to the fake endpoint.
std::unique_ptr<DaemonProcess> start_daemon(const std::filesystem::path& root, const FakeLlmServer& server,
                                            std::optional<std::filesystem::path> program,
                                            const std::optional<std::filesystem::path>& seeded) {
    if (seeded) {
        std::filesystem::create_directories(root);
        std::filesystem::copy(*seeded, root / "data", std::filesystem::copy_options::recursive);
    }
    auto daemon = std::make_unique<DaemonProcess>(
        root / "run" / "vantorel.sock", root / "data",
        DaemonProcess::Options{.environment = {{"VANTOREL_LLM_PROVIDER", "openai_compatible"},
                                               {"VANTOREL_LLM_BASE_URL", server.base_url() + "/v1"},
                                               {"VANTOREL_LLM_CHAT_MODEL", "bench"}},
                               .program = std::move(program)});
    if (!daemon->wait_until_listening()) {
        std::fprintf(stderr, "llm_stream_bench: vantoreld did not start: %s\n", daemon->error_output().c_str());
        return nullptr;
    }
    return daemon;
}

// The daemon's rows against the baseline (or another client) of the same rounds.
void print_ratios(const char* name, const std::vector<Timing>& rounds, const std::vector<Timing>& baseline,
                  const char* against = "baseline") {
    const Timing ours = median(rounds);
    std::printf("ratio total %s / %s: %.2f (goal <= 1.2)\n", name, against, ours.total_ms / median(baseline).total_ms);
    std::vector<double> added;
    for (std::size_t i = 0; i < rounds.size(); ++i) added.push_back(rounds[i].first_ms - baseline[i].first_ms);
    std::printf("first piece added by %s over %s: %.3f ms (goal <= 2 ms)\n", name, against, median(added));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--direct-client") return direct_client_main(argv[2], argv[3]);
    FakeLlmServer server;
    // The first piece carries the keyword, so the daemon's first streamed text is the first piece.
    std::vector<std::string> pieces(kPieces, std::string(kPiece));
    pieces.front() = "FINAL " + pieces.front();
    server.reply("POST", "/v1/chat/completions", FakeLlmServer::openai_stream(pieces));

    // The daemons open the seeded vault with the fixture key, kept apart from other runs'.
    const vantorel::test_support::PrivateKeyringAccount keyring_account;
    const std::size_t moments = vault_moments();
    std::optional<std::filesystem::path> seeded;
    try {
        if (moments > 0) {
            vantorel::test_support::store_test_vault_key_in_keyring();
            seeded = timeline_vault::cached_vault(moments, seed_start(moments));
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "llm_stream_bench: %s\n", failure.what());
        return 1;
    }
    std::printf("vault: %zu moments\n", moments);
    vantorel::test_support::TempDir root;
    const auto daemon = start_daemon(root.path() / "this", server, std::nullopt, seeded);
    if (!daemon) return 1;
    const char* earlier_program = std::getenv("VANTOREL_BENCH_EARLIER_DAEMON");
    std::unique_ptr<DaemonProcess> earlier;
    if (earlier_program != nullptr && *earlier_program != '\0') {
        earlier = start_daemon(root.path() / "earlier", server, std::filesystem::path(earlier_program), seeded);
        if (!earlier) return 1;
    }

    // The daemon's first turn, before anything is measured: the request the direct clients send.
    (void)socket_round(daemon->socket_path());
    const auto recorded = server.requests();
    if (recorded.empty()) {
        std::fprintf(stderr, "llm_stream_bench: the daemon sent no request\n");
        return 1;
    }
    const std::string body = recorded.back().body;
    std::vector<ChatMessage> messages;
    for (const auto& message : recorded.back().json().at("messages")) {
        messages.push_back({message.at("role").get<std::string>(), message.at("content").get<std::string>()});
    }
    std::printf("request: %zu bytes\n", body.size());
    const std::string url = server.base_url() + "/v1/chat/completions";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    const auto body_path = root.path() / "request.json";
    std::ofstream(body_path) << body;
    DirectClientProcess own_process(url, body_path);
    LlmRuntimeConfig config;
    config.provider = vantorel::protocol::LlmProvider::OpenAiCompatible;
    config.base_url = server.base_url();
    config.chat_model = "bench";
    asio::io_context io;
    auto client = HttpClient::create(kRouterClientOptions);

    std::vector<Timing> curl_rounds;
    std::vector<Timing> own_process_rounds;
    std::vector<Timing> client_rounds;
    std::vector<Timing> baseline;
    std::vector<Timing> daemon_rounds;
    std::vector<Timing> earlier_rounds;
    print_load("before");
    // One round of each before measuring: connections and caches.
    (void)direct_round(easy, url, body);
    (void)own_process.round();
    (void)run_coroutine(io, client_round(config, *client, messages));
    if (earlier) (void)socket_round(earlier->socket_path());
    for (int i = 0; i < kRounds; ++i) {
        curl_rounds.push_back(direct_round(easy, url, body));
        client_rounds.push_back(run_coroutine(io, client_round(config, *client, messages)));
        own_process_rounds.push_back(own_process.round());
        daemon_rounds.push_back(socket_round(daemon->socket_path()));
        if (earlier) earlier_rounds.push_back(socket_round(earlier->socket_path()));
        const Timing& a = curl_rounds.back();
        const Timing& b = client_rounds.back();
        baseline.push_back(Timing{.first_ms = std::min(a.first_ms, b.first_ms),
                                  .last_ms = std::min(a.last_ms, b.last_ms),
                                  .total_ms = std::min(a.total_ms, b.total_ms),
                                  .pieces = a.pieces});
    }
    curl_easy_cleanup(easy);

    print_load("after");

    const Timing base = median(baseline);
    const Timing ours = median(daemon_rounds);
    std::printf("%-34s %10s %10s %10s %8s %12s\n", "path", "first ms", "last ms", "total ms", "pieces", "pieces/s");
    print_row("direct libcurl", median(curl_rounds));
    print_row("daemon's remote client alone", median(client_rounds));
    print_row("baseline (faster of the two)", base);
    print_row("direct libcurl, own process", median(own_process_rounds));
    print_row("vantoreld socket + chat storage", ours);
    if (earlier) print_row("earlier vantoreld, the same way", median(earlier_rounds));
    print_ratios("vantoreld", daemon_rounds, baseline);
    if (earlier) print_ratios("earlier vantoreld", earlier_rounds, baseline);
    print_ratios("vantoreld", daemon_rounds, own_process_rounds, "own-process libcurl");
    if (earlier) print_ratios("earlier vantoreld", earlier_rounds, own_process_rounds, "own-process libcurl");
    const bool whole = !earlier || median(earlier_rounds).pieces == kPieces;
    return ours.pieces == kPieces && base.pieces == kPieces && whole ? 0 : 1;
}
