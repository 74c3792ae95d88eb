#include "vantorel/models/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/this_coro.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "vantorel/models/curl_transfer.hpp"
#include "vantorel/common/change_broadcast.hpp"

namespace vantorel::models {

namespace detail {

// What a transfer thread and its reader share. The thread appends body bytes, and waits until
// the reader has taken them only once more than kMaxPendingBodyBytes are waiting; the reader
// takes all there are and wakes the thread.
struct Transfer {
    std::mutex mutex;
    std::condition_variable taken;
    std::string pending;      // guarded by mutex; body bytes not yet taken
    long status = 0;          // guarded by mutex
    bool headers_in = false;  // guarded by mutex
    bool finished = false;    // guarded by mutex
    std::string error;        // guarded by mutex; set when the transfer failed
    bool abandoned = false;   // guarded by mutex
    // The same as `abandoned`, for libcurl's progress callback, which must not wait.
    std::atomic<bool> abandoned_flag{false};
    common::ChangeBroadcast changed;

    void abandon() noexcept {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        abandoned_flag.store(true, std::memory_order_release);
        taken.notify_all();
    }
};

}  // namespace detail

namespace {

using detail::CurlEasy;
using detail::CurlErrorText;
using detail::CurlHeaderList;
using detail::TransferLimits;
using detail::make_curl_easy;
using detail::set_up_transfer;
using detail::Transfer;
using Clock = std::chrono::steady_clock;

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
    // The reader must take each chunk before this instant: a reader that stopped reading
    // cannot hold the transfer past its total time-out.
    Clock::time_point deadline;
    bool reader_too_slow = false;
    // Plain http is used only with loopback; every socket the transfer opens is checked.
    bool loopback_only = false;
};

void note_headers_locked(TransferContext& context) {
    if (context.transfer->headers_in) return;
    long code = 0;
    curl_easy_getinfo(context.easy, CURLINFO_RESPONSE_CODE, &code);
    context.transfer->status = code;
    context.transfer->headers_in = true;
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
        std::lock_guard lock(context.transfer->mutex);
        note_headers_locked(context);
    }
    context.transfer->changed.notify();
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& context = *static_cast<TransferContext*>(user);
    Transfer& transfer = *context.transfer;
    const std::size_t length = size * count;
    std::unique_lock lock(transfer.mutex);
    if (transfer.abandoned) return CURL_WRITEFUNC_ERROR;
    note_headers_locked(context);
    // A reader waits only on an empty buffer, having subscribed before it looked: only the
    // first bytes after a take need to wake it.
    const bool was_empty = transfer.pending.empty();
    transfer.pending.append(data, length);
    const bool over_bound = transfer.pending.size() > kMaxPendingBodyBytes;
    lock.unlock();
    if (was_empty) transfer.changed.notify();
    if (!over_bound) return length;
    lock.lock();
    const bool taken = transfer.taken.wait_until(
        lock, context.deadline, [&transfer] { return transfer.pending.empty() || transfer.abandoned; });
    if (transfer.abandoned) return CURL_WRITEFUNC_ERROR;
    if (!taken) {
        context.reader_too_slow = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& context = *static_cast<TransferContext*>(user);
    return context.transfer->abandoned_flag.load(std::memory_order_acquire) ? 1 : 0;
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

void finish(Transfer& transfer, std::string error) {
    {
        std::lock_guard lock(transfer.mutex);
        transfer.finished = true;
        transfer.error = std::move(error);
    }
    transfer.changed.notify();
}

}  // namespace

struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { curl_share_cleanup(share); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }
};

namespace {

std::string run_easy(CURL* easy, const HttpClientOptions& options, HttpRequest& request, TransferContext& context,
                     CURLSH* share) {
    CurlErrorText errors;
    CurlHeaderList headers;
    if (request.method == HttpMethod::Post) {
        std::string line = "Content-Type: application/json";
        headers.add(line);
    }
    if (request.bearer_token) headers.add_bearer_token(request.bearer_token->view());
    CurlHeaderList resolve;
    if (request.url.is_loopback_name()) {
        std::string pin = fmt::format("{}:{}:127.0.0.1", request.url.host(), request.url.port());
        resolve.add(pin);
    }

    set_up_transfer(easy,
                    TransferLimits{.connect_timeout = options.connect_timeout, .total_timeout = options.total_timeout},
                    errors);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_CURLU, request.url.handle());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.url.is_loopback()) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (resolve.get() != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == HttpMethod::Post) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.json_body.data());
    }
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &context);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);

    const CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK) return {};
    if (context.reader_too_slow) {
        return fmt::format("the {} ms time-out passed while the response was not being read",
                           options.total_timeout.count());
    }
    return errors.describe(code);
}

void run_transfer(std::shared_ptr<HttpClient::Shared> shared, HttpClientOptions options, HttpRequest request,
                  std::shared_ptr<Transfer> transfer) {
    const CurlEasy easy = make_curl_easy();
    if (!easy) {
        finish(*transfer, "could not create a transfer handle");
        return;
    }
    TransferContext context{.transfer = transfer,
                            .easy = easy.get(),
                            .deadline = Clock::now() + options.total_timeout,
                            .loopback_only = request.url.scheme() == "http"};
    std::string error = run_easy(easy.get(), options, request, context, shared->share);
    finish(*transfer, std::move(error));
}

// The owner of every transfer thread of the process. A thread that has run a transfer waits a
// while for the next one, so a request seldom pays for a new thread: on a busy machine a new
// thread can take milliseconds to run at all, which a streamed reply's first token would carry.
// A thread that waited in vain ends and is joined by the next start. At exit, every transfer
// still running is abandoned (its progress callback ends it within about a second, a waiting
// body write at once), one still queued is finished unrun, and every thread is joined, so no
// transfer outlives what it uses.
class TransferThreads {
public:
    TransferThreads() = default;
    TransferThreads(const TransferThreads&) = delete;
    TransferThreads& operator=(const TransferThreads&) = delete;
    ~TransferThreads() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (Worker& worker : workers_) {
            if (const auto transfer = worker.current.lock()) transfer->abandon();
        }
        for (Job& job : queue_) finish(*job.transfer, "the transfer was abandoned");
        queue_.clear();
        lock.unlock();
        work_.notify_all();
        for (Worker& worker : workers_) worker.thread.join();
    }

    // Runs the transfer on a waiting thread, or on a new one; fails when no thread can be made.
    void start(std::shared_ptr<HttpClient::Shared> shared, HttpClientOptions options, HttpRequest request,
               const std::shared_ptr<Transfer>& transfer) {
        std::lock_guard lock(mutex_);
        join_ended_locked();
        queue_.push_back(Job{std::move(shared), options, std::move(request), transfer});
        if (idle_ >= queue_.size()) {
            work_.notify_one();
            return;
        }
        Worker& worker = workers_.emplace_back();
        try {
            worker.thread = std::thread([this, &worker] { serve(worker); });
        } catch (...) {
            workers_.pop_back();
            queue_.pop_back();
            throw;
        }
    }

private:
    // How long a thread with nothing to do waits for another transfer before it ends.
    static constexpr auto kIdleKeep = std::chrono::seconds(30);

    struct Job {
        std::shared_ptr<HttpClient::Shared> shared;
        HttpClientOptions options;
        HttpRequest request;
        std::shared_ptr<Transfer> transfer;
    };
    struct Worker {
        std::thread thread;
        std::weak_ptr<Transfer> current;  // guarded by mutex_
        bool ended = false;               // guarded by mutex_
    };

    void serve(Worker& worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool has_work = work_.wait_for(lock, kIdleKeep, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_ || !has_work) {
                worker.ended = true;
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            worker.current = job.transfer;
            lock.unlock();
            run_transfer(std::move(job.shared), job.options, std::move(job.request), std::move(job.transfer));
            lock.lock();
            worker.current.reset();
        }
    }

    void join_ended_locked() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (!it->ended) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers_.erase(it);
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::list<Worker> workers_;  // guarded by mutex_; a thread's own entry stays put while it runs
    std::deque<Job> queue_;      // guarded by mutex_
    std::size_t idle_ = 0;       // guarded by mutex_; threads waiting for a job
    bool stopping_ = false;      // guarded by mutex_
};

TransferThreads& transfer_threads() {
    static TransferThreads threads;
    return threads;
}

}  // namespace

EndpointResult<HttpClient> HttpClient::create(HttpClientOptions options) {
    detail::ensure_curl_global();
    auto shared = std::make_shared<Shared>();
    shared->share = curl_share_init();
    if (shared->share == nullptr) return common::failure(EndpointErrorKind::Transfer, "could not create the HTTP connection cache");
    curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    for (const auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
            return common::failure(EndpointErrorKind::Transfer, "could not share the HTTP connection cache");
        }
    }
    return HttpClient(std::move(shared), options);
}

asio::awaitable<EndpointResult<HttpResponse>> HttpClient::send(HttpRequest request) const {
    auto transfer = std::make_shared<Transfer>();
    struct AbandonUnlessKept {
        Transfer& transfer;
        bool kept = false;
        ~AbandonUnlessKept() {
            if (!kept) transfer.abandon();
        }
    } guard{*transfer};
    try {
        transfer_threads().start(shared_, options_, std::move(request), transfer);
    } catch (const std::system_error& error) {
        co_return common::failure(EndpointErrorKind::Transfer, fmt::format("could not start the transfer: {}", error.what()));
    }
    for (;;) {
        const auto subscription = transfer->changed.subscribe();
        {
            std::lock_guard lock(transfer->mutex);
            if (transfer->headers_in) {
                guard.kept = true;
                co_return HttpResponse(transfer, transfer->status);
            }
            if (transfer->finished) {
                co_return common::failure(EndpointErrorKind::Transfer, transfer->error.empty() ? "the server sent no response" : transfer->error);
            }
        }
        co_await subscription.changed();
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return common::failure(EndpointErrorKind::Transfer, "cancelled");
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
            std::unique_lock lock(transfer.mutex);
            if (!transfer.pending.empty()) {
                std::string chunk = std::move(transfer.pending);
                transfer.pending.clear();
                lock.unlock();
                transfer.taken.notify_all();
                co_return chunk;
            }
            if (transfer.finished) {
                if (!transfer.error.empty()) co_return common::failure(EndpointErrorKind::Transfer, transfer.error);
                co_return std::nullopt;
            }
        }
        co_await subscription.changed();
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return common::failure(EndpointErrorKind::Transfer, "cancelled");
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
