// libcurl's process-wide set-up, done once before the first handle of any kind is made.
#pragma once

namespace vantorel::models::detail {

void ensure_curl_global() noexcept;

}  // namespace vantorel::models::detail
