#include "vantorel/models/curl_transfer.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace vantorel::models::detail {

void ensure_curl_global() noexcept {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy make_curl_easy() {
    ensure_curl_global();
    return CurlEasy(curl_easy_init());
}

CurlHeaderList::~CurlHeaderList() {
    for (curl_slist* node = list_; node != nullptr; node = node->next) {
        sodium_memzero(node->data, std::strlen(node->data));
    }
    curl_slist_free_all(list_);
}

void CurlHeaderList::add(std::string& line) {
    if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
    sodium_memzero(line.data(), line.size());
}

void CurlHeaderList::add_bearer_token(std::string_view token) {
    constexpr std::string_view prefix = "Authorization: Bearer ";
    std::string line;
    line.reserve(prefix.size() + token.size());
    line.append(prefix).append(token);
    add(line);
}

std::string CurlErrorText::describe(CURLcode code) const {
    if (buffer_[0] != '\0') return std::string(buffer_.data());
    return curl_easy_strerror(code);
}

void set_up_transfer(CURL* easy, const TransferLimits& limits, CurlErrorText& errors) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors.buffer());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, limits.protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, limits.protocols);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace vantorel::models::detail
