#include "vantorel/models/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include <asio/this_coro.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "curl_multi.hpp"
#include "vantorel/common/change_broadcast.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/models/curl_transfer.hpp"

namespace vantorel::models {

namespace detail {

// What a running transfer and its reader share. The transfer appends body bytes and, once more
// than kMaxPendingBodyBytes are waiting, pauses until the reader has taken them; the reader
// takes all there are and lets a paused transfer go on.
struct Transfer {
    common::Mutex mutex;
    std::string pending GUARDED_BY(mutex);  // body bytes not yet taken
    long status GUARDED_BY(mutex) = 0;
    bool headers_in GUARDED_BY(mutex) = false;
    bool paused GUARDED_BY(mutex) = false;  // the body waits for the reader
    bool finished GUARDED_BY(mutex) = false;
    std::string error GUARDED_BY(mutex);       // set when the transfer failed
    bool timed_out GUARDED_BY(mutex) = false;  // its time-out ended it
    std::atomic<bool> abandoned{false};
    common::ChangeBroadcast changed;
    // Set before the transfer starts, then only read.
    std::weak_ptr<CurlMulti> multi;
    std::weak_ptr<CurlRun> run;

    void abandon() noexcept {
        if (abandoned.exchange(true)) return;
        if (const auto running = multi.lock()) running->stop(run);
    }
};

}  // namespace detail

namespace {

using detail::CurlEasy;
using detail::CurlErrorText;
using detail::CurlHeaderList;
using detail::CurlMulti;
using detail::make_curl_easy;
using detail::set_up_transfer;
using detail::Transfer;
using detail::TransferLimits;

// How far a transfer may run ahead of its reader: enough that a reader taking a while over one
// piece finds the next ones waiting together, little enough that a reader that stops reading
// stops the transfer soon.
constexpr std::size_t kMaxPendingBodyBytes = 64 * 1024;

bool cancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

// The callbacks' view of one running transfer.
struct TransferContext {
    std::shared_ptr<Transfer> transfer;
    CURL* easy = nullptr;
    // Plain http is used only with loopback; every socket the transfer opens is checked.
    bool loopback_only = false;
};

void note_headers_locked(Transfer& transfer, CURL* easy) REQUIRES(transfer.mutex) {
    if (transfer.headers_in) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    transfer.status = code;
    transfer.headers_in = true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& context = *static_cast<TransferContext*>(user);
    const std::string_view line(data, size * count);
    if (line != "\r\n" && line != "\n") return size * count;
    long code = 0;
    curl_easy_getinfo(context.easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim response (100 Continue) is followed by the real one.
    if (code < 200) return size * count;
    {
        common::LockGuard lock(context.transfer->mutex);
        note_headers_locked(*context.transfer, context.easy);
    }
    context.transfer->changed.notify();
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& context = *static_cast<TransferContext*>(user);
    Transfer& transfer = *context.transfer;
    const std::size_t length = size * count;
    if (transfer.abandoned.load(std::memory_order_relaxed)) return CURL_WRITEFUNC_ERROR;
    common::UniqueLock lock(transfer.mutex);
    note_headers_locked(transfer, context.easy);
    // libcurl keeps a piece refused with a pause and hands it over again once resumed.
    if (transfer.pending.size() > kMaxPendingBodyBytes) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // A reader waits only on an empty buffer, having subscribed before it looked: only the
    // first bytes after a take need to wake it.
    const bool was_empty = transfer.pending.empty();
    transfer.pending.append(data, length);
    lock.unlock();
    if (was_empty) transfer.changed.notify();
    return length;
}

bool is_loopback_address(const curl_sockaddr& address) {
    if (address.family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address.addr, sizeof v4);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address.addr, sizeof v6);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return false;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    const auto& context = *static_cast<TransferContext*>(user);
    if (context.loopback_only && !is_loopback_address(*address)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

EndpointErrorKind ended_kind(const Transfer& transfer) REQUIRES(transfer.mutex) {
    return transfer.timed_out ? EndpointErrorKind::TimedOut : EndpointErrorKind::Transfer;
}

void finish(Transfer& transfer, std::string error, bool timed_out = false) {
    {
        common::LockGuard lock(transfer.mutex);
        transfer.finished = true;
        transfer.error = std::move(error);
        transfer.timed_out = timed_out;
    }
    transfer.changed.notify();
}

}  // namespace

struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<common::Mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { curl_share_cleanup(share); }

    // Curl takes and lets go of a shared cache's lock in two calls.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) NO_THREAD_SAFETY_ANALYSIS {
        static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) NO_THREAD_SAFETY_ANALYSIS {
        static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }
};

namespace {

// One request as the multi handle runs it, with everything its handle points at. The members
// are destroyed in reverse: the handle first, the caches it used last.
class HttpRun final : public detail::CurlRun {
public:
    static constexpr std::string_view kAbandoned = "the transfer was abandoned";

    HttpRun(std::shared_ptr<HttpClient::Shared> shared, HttpClientOptions options, HttpRequest request,
            std::shared_ptr<Transfer> transfer, CurlEasy easy)
        : shared_(std::move(shared)),
          options_(options),
          request_(std::move(request)),
          context_{
              .transfer = std::move(transfer), .easy = easy.get(), .loopback_only = request_.url.scheme() == "http"},
          easy_(std::move(easy)) {
        set_up();
    }

    [[nodiscard]] CURL* easy() const noexcept override { return easy_.get(); }

    void ended(CURLcode code) noexcept override {
        if (code == CURLE_OK) {
            finish(*context_.transfer, {});
            return;
        }
        bool paused = false;
        {
            common::LockGuard lock(context_.transfer->mutex);
            paused = context_.transfer->paused;
        }
        // A reader that stopped reading cannot hold the transfer past its total time-out.
        const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
        if (paused && timed_out) {
            finish(*context_.transfer,
                   fmt::format("the {} ms time-out passed while the response was not being read",
                               options_.total_timeout.count()),
                   timed_out);
            return;
        }
        finish(*context_.transfer, code == CURLE_ABORTED_BY_CALLBACK ? std::string(kAbandoned) : errors_.describe(code),
               timed_out);
    }

    void dropped() noexcept override {
        common::LockGuard lock(context_.transfer->mutex);
        context_.transfer->finished = true;
        context_.transfer->error = kAbandoned;
    }

private:
    void set_up() {
        CURL* easy = easy_.get();
        if (request_.method == HttpMethod::Post) {
            std::string line = "Content-Type: application/json";
            headers_.add(line);
        }
        if (request_.bearer_token) headers_.add_bearer_token(request_.bearer_token->view());
        if (request_.url.is_loopback_name()) {
            std::string pin = fmt::format("{}:{}:127.0.0.1", request_.url.host(), request_.url.port());
            resolve_.add(pin);
        }

        set_up_transfer(
            easy, TransferLimits{.connect_timeout = options_.connect_timeout, .total_timeout = options_.total_timeout},
            errors_);
        curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
        curl_easy_setopt(easy, CURLOPT_CURLU, request_.url.handle());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (request_.url.is_loopback()) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        if (resolve_.get() != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_.get());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
        if (request_.method == HttpMethod::Post) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.json_body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.json_body.data());
        }
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &context_);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context_);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context_);
    }

    std::shared_ptr<HttpClient::Shared> shared_;
    HttpClientOptions options_;
    HttpRequest request_;
    CurlErrorText errors_;
    CurlHeaderList headers_;
    CurlHeaderList resolve_;
    TransferContext context_;
    CurlEasy easy_;
};

}  // namespace

EndpointResult<HttpClient> HttpClient::create(HttpClientOptions options) {
    detail::ensure_curl_global();
    auto shared = std::make_shared<Shared>();
    shared->share = curl_share_init();
    if (shared->share == nullptr)
        return common::failure(EndpointErrorKind::Transfer, "could not create the HTTP connection cache");
    curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    for (const auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
            return common::failure(EndpointErrorKind::Transfer, "could not share the HTTP connection cache");
        }
    }
    return HttpClient(std::move(shared), options);
}

asio::awaitable<EndpointResult<HttpResponse>> HttpClient::send(HttpRequest request) const {
    const auto multi = CurlMulti::of(co_await asio::this_coro::executor);
    if (!multi) {
        co_return common::failure(EndpointErrorKind::Transfer,
                                  "could not start the transfer: the task does not run on an I/O context");
    }
    CurlEasy easy = make_curl_easy();
    if (!easy) co_return common::failure(EndpointErrorKind::Transfer, "could not create a transfer handle");
    auto transfer = std::make_shared<Transfer>();
    auto run = std::make_shared<HttpRun>(shared_, options_, std::move(request), transfer, std::move(easy));
    transfer->multi = multi;
    transfer->run = run;
    struct AbandonUnlessKept {
        Transfer& transfer;
        bool kept = false;
        ~AbandonUnlessKept() {
            if (!kept) transfer.abandon();
        }
    } guard{*transfer};
    multi->start(std::move(run));
    for (;;) {
        const auto subscription = transfer->changed.subscribe();
        {
            common::LockGuard lock(transfer->mutex);
            if (transfer->headers_in) {
                guard.kept = true;
                co_return HttpResponse(transfer, transfer->status);
            }
            if (transfer->finished) {
                co_return common::failure(ended_kind(*transfer),
                                          transfer->error.empty() ? "the server sent no response" : transfer->error);
            }
        }
        co_await subscription.changed();
        if (cancelled(co_await asio::this_coro::cancellation_state))
            co_return common::failure(EndpointErrorKind::Transfer, "cancelled");
    }
}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
    if (this != &other) {
        if (transfer_) transfer_->abandon();
        transfer_ = std::move(other.transfer_);
        status_ = other.status_;
    }
    return *this;
}

HttpResponse::~HttpResponse() {
    if (transfer_) transfer_->abandon();
}

asio::awaitable<EndpointResult<std::optional<std::string>>> HttpResponse::next_chunk() {
    Transfer& transfer = *transfer_;
    for (;;) {
        const auto subscription = transfer.changed.subscribe();
        {
            common::UniqueLock lock(transfer.mutex);
            if (!transfer.pending.empty()) {
                std::string chunk = std::move(transfer.pending);
                transfer.pending.clear();
                const bool paused = std::exchange(transfer.paused, false);
                lock.unlock();
                if (paused) {
                    if (const auto multi = transfer.multi.lock()) multi->resume(transfer.run);
                }
                co_return chunk;
            }
            if (transfer.finished) {
                if (!transfer.error.empty()) co_return common::failure(ended_kind(transfer), transfer.error);
                co_return std::nullopt;
            }
        }
        co_await subscription.changed();
        if (cancelled(co_await asio::this_coro::cancellation_state))
            co_return common::failure(EndpointErrorKind::Transfer, "cancelled");
    }
}

asio::awaitable<EndpointResult<std::string>> HttpResponse::read_all(std::size_t limit) {
    std::string body;
    for (;;) {
        auto chunk = co_await next_chunk();
        if (!chunk) co_return std::unexpected(chunk.error());
        if (!*chunk) co_return body;
        if (body.size() + (*chunk)->size() > limit) {
            transfer_->abandon();
            co_return common::failure(EndpointErrorKind::Reply, fmt::format("the body is longer than {} bytes", limit));
        }
        body += **chunk;
    }
}

std::string_view reason_phrase(long status) noexcept {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return {};
    }
}

}  // namespace vantorel::models
