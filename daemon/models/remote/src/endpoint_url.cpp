#include "vantorel/models/endpoint_url.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>

#include <curl/curl.h>
#include <fmt/format.h>

#include "vantorel/models/curl_transfer.hpp"
#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::models {
namespace {

using common::ascii_lowercase;

std::string incomplete_url(std::string_view url) {
    return fmt::format("`{}` is not a full endpoint URL; include a scheme and host, such as https://api.example.com/v1",
                       without_credentials(url));
}

// A part of the handle as text; empty when the part is absent.
std::string url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

std::string bare_host(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (host.ends_with('.')) host.pop_back();
    return ascii_lowercase(host);
}

std::string display_of(CURLU* handle) {
    CURLU* copy = curl_url_dup(handle);
    if (copy == nullptr) return {};
    curl_url_set(copy, CURLUPART_USER, nullptr, 0);
    curl_url_set(copy, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(copy, CURLUPART_OPTIONS, nullptr, 0);
    std::string text = url_part(copy, CURLUPART_URL);
    curl_url_cleanup(copy);
    return text;
}

}  // namespace

void EndpointUrl::Deleter::operator()(CURLU* url) const noexcept {
    curl_url_cleanup(url);
}

EndpointResult<EndpointUrl> EndpointUrl::parse(std::string_view url) {
    detail::ensure_curl_global();
    const std::string text(common::trim_white_space(url));
    const auto separator = text.find("://");
    if (separator == std::string::npos) return common::failure(EndpointErrorKind::RefusedUrl, incomplete_url(text));
    // libcurl reads "https:///v1" as the host "v1"; a URL whose authority is empty names no host.
    if (text.find_first_of("/?#", separator + 3) == separator + 3)
        return common::failure(EndpointErrorKind::RefusedUrl, incomplete_url(text));
    EndpointUrl parsed;
    parsed.handle_.reset(curl_url());
    if (!parsed.handle_ ||
        curl_url_set(parsed.handle(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return common::failure(EndpointErrorKind::RefusedUrl, incomplete_url(text));
    }
    parsed.scheme_ = ascii_lowercase(url_part(parsed.handle(), CURLUPART_SCHEME));
    parsed.host_ = bare_host(url_part(parsed.handle(), CURLUPART_HOST));
    if (parsed.scheme_.empty() || parsed.host_.empty())
        return common::failure(EndpointErrorKind::RefusedUrl, incomplete_url(text));
    const std::string port = url_part(parsed.handle(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::from_chars(port.data(), port.data() + port.size(), parsed.port_);
    parsed.display_ = display_of(parsed.handle());
    return parsed;
}

EndpointUrl::EndpointUrl(const EndpointUrl& other)
    : handle_(curl_url_dup(other.handle())),
      scheme_(other.scheme_),
      host_(other.host_),
      port_(other.port_),
      display_(other.display_) {}

EndpointUrl& EndpointUrl::operator=(const EndpointUrl& other) {
    if (this != &other) *this = EndpointUrl(other);
    return *this;
}

EndpointUrl::~EndpointUrl() = default;

bool EndpointUrl::is_loopback_name() const noexcept {
    return host_ == "localhost" || host_.ends_with(".localhost");
}

bool EndpointUrl::is_loopback() const noexcept {
    if (is_loopback_name()) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host_.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host_.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool EndpointUrl::same_origin(const EndpointUrl& other) const noexcept {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

std::string normalize_origin(std::string_view url) {
    auto trimmed = common::trim_white_space(url);
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::string without_credentials(std::string_view url) {
    const auto separator = url.find("://");
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
    const auto end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string cleaned(url.substr(0, start));
    cleaned += url.substr(start + at + 1);
    return cleaned;
}

EndpointResult<EndpointUrl> checked_endpoint(std::string_view url) {
    auto parsed = EndpointUrl::parse(normalize_origin(url));
    if (!parsed) return parsed;
    if (parsed->scheme() == "https") return parsed;
    if (parsed->scheme() == "http") {
        if (parsed->is_loopback()) return parsed;
        return common::failure(
            EndpointErrorKind::RefusedUrl,
            fmt::format("`{}` needs https://; plain http is only accepted for an endpoint on this computer",
                        parsed->host()));
    }
    return common::failure(EndpointErrorKind::RefusedUrl,
                           fmt::format("`{}://` is not a supported endpoint scheme; use https://", parsed->scheme()));
}

EndpointResult<> check_origin(std::string_view url) {
    auto checked = checked_endpoint(url);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return {};
}

}  // namespace vantorel::models
