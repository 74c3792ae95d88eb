#include "curl_global.hpp"

#include <mutex>

#include <curl/curl.h>

namespace vantorel::models::detail {

void ensure_curl_global() noexcept {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace vantorel::models::detail
