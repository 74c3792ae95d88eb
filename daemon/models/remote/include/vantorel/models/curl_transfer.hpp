// What every libcurl transfer of the daemon shares, for the endpoint client and the hub client
// alike: libcurl's process-wide set-up (once, before the first handle of any kind), an owned
// handle, a header list wiped before it is freed (a line may carry an access token), the
// options every transfer sets (no signals, time-outs, the protocols allowed for the request and
// its redirects, peer and host verification) and the error text of a failed transfer.
// Threading: a handle and its lists belong to the one thread that performs the transfer.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>

namespace vantorel::models::detail {

void ensure_curl_global() noexcept;

struct CurlEasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// Null when libcurl cannot make a handle.
[[nodiscard]] CurlEasy make_curl_easy();

class CurlHeaderList {
public:
    CurlHeaderList() = default;
    CurlHeaderList(CurlHeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    CurlHeaderList& operator=(CurlHeaderList&&) = delete;
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    ~CurlHeaderList();

    // libcurl copies the line; the caller's copy is wiped.
    void add(std::string& line);
    // "Authorization: Bearer {token}", built in one buffer that is wiped once libcurl has it.
    void add_bearer_token(std::string_view token);
    [[nodiscard]] curl_slist* get() const noexcept { return list_; }

private:
    curl_slist* list_ = nullptr;
};

struct TransferLimits {
    std::chrono::milliseconds connect_timeout;
    std::chrono::milliseconds total_timeout;
    // For the request and for every redirect it follows: "http,https" or "https".
    const char* protocols = "http,https";
};

// libcurl's description of the last failure of a transfer.
class CurlErrorText {
public:
    [[nodiscard]] char* buffer() noexcept { return buffer_.data(); }
    void clear() noexcept { buffer_[0] = '\0'; }
    // The handle's own description when it wrote one, else libcurl's text of the code.
    [[nodiscard]] std::string describe(CURLcode code) const;

private:
    std::array<char, CURL_ERROR_SIZE> buffer_{};
};

// Sets the options every transfer has; `errors` must outlive the handle's transfers.
void set_up_transfer(CURL* easy, const TransferLimits& limits, CurlErrorText& errors);

}  // namespace vantorel::models::detail
