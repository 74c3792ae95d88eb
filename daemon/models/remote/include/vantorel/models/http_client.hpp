// The HTTP client of the remote language-model endpoints. Every client uses libcurl with
// explicit connect and total time-outs (the total counted from the start of the connection to
// the end of the body), never follows a redirect, speaks only http and https, verifies peers
// against the system's CA store and sends no request through a proxy to a loopback endpoint.
// The transfers of one client share its DNS and TLS session caches; connections are kept and
// reused by the io_context they were made in (libcurl does not support sharing a connection
// between threads). Each transfer runs inside the io_context of the task that sent it,
// its sockets and time-outs watched by that context (nothing waits on the network), so the
// body's first bytes reach the reader without a hand-over to another thread; the body is handed
// over in pieces, each holding all that arrived since the reader's last take, and the transfer
// pauses while more than 64 KiB are left untaken, so a slow reader slows the network reading and
// nothing piles up. A transfer still running when its context shuts down is abandoned.
// Dropping a response, or abandoning a send(), aborts its transfer and closes its connection.
// Threading: a cheap handle, safe from any task on any thread whose executor belongs to an
// io_context; a response is read by one task.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/models/endpoint_url.hpp"

namespace vantorel::models {

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{2000};
    std::chrono::milliseconds total_timeout{180000};
};

enum class HttpMethod : std::uint8_t { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    EndpointUrl url;
    // Posted with the JSON content type.
    std::string json_body;
    // Sent as "Authorization: Bearer {}"; never logged.
    std::optional<common::SecureString> bearer_token;
};

namespace detail {
struct Transfer;
}

class HttpResponse {
public:
    HttpResponse(HttpResponse&&) noexcept = default;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;
    ~HttpResponse();

    [[nodiscard]] long status() const noexcept { return status_; }
    // The next piece of the body; nothing once it has ended; the client's error text when the
    // transfer broke off (a total time-out included).
    [[nodiscard]] asio::awaitable<EndpointResult<std::optional<std::string>>> next_chunk();
    // The rest of the body; a body longer than `limit` bytes fails.
    [[nodiscard]] asio::awaitable<EndpointResult<std::string>> read_all(std::size_t limit);

private:
    friend class HttpClient;
    HttpResponse(std::shared_ptr<detail::Transfer> transfer, long status) noexcept
        : transfer_(std::move(transfer)), status_(status) {}

    std::shared_ptr<detail::Transfer> transfer_;
    long status_ = 0;
};

class HttpClient {
public:
    // Fails with the reason when libcurl cannot provide the shared caches.
    [[nodiscard]] static EndpointResult<HttpClient> create(HttpClientOptions options);

    // Completes once the response's status line and headers are in, or with the client's
    // error text when the request failed before that. A send() whose operation is cancelled
    // completes early and aborts its transfer.
    [[nodiscard]] asio::awaitable<EndpointResult<HttpResponse>> send(HttpRequest request) const;

    [[nodiscard]] const HttpClientOptions& options() const noexcept { return options_; }

    // libcurl's shared caches, kept alive by the client and by each running transfer.
    struct Shared;

private:
    HttpClient(std::shared_ptr<Shared> shared, HttpClientOptions options) noexcept
        : shared_(std::move(shared)), options_(options) {}

    std::shared_ptr<Shared> shared_;
    HttpClientOptions options_;
};

// "OK", "Not Found", …; empty for a code without a standard phrase.
[[nodiscard]] std::string_view reason_phrase(long status) noexcept;

}  // namespace vantorel::models
