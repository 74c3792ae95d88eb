// The one rule for which language-model endpoint URLs may be used, and the parsed form every
// remote request is made with. A URL is parsed once, by libcurl's own URL parser, and the same
// parsed handle is both checked and handed to the transfer, so no second parser can read the
// host differently. https is accepted anywhere; plain http only for this computer's loopback
// names and addresses, and a "*.localhost" name is then pinned to loopback for the request.
// User names and passwords written into a URL never appear in a message of this module.
// Threading: plain values and pure functions; an EndpointUrl is used by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vantorel/models/endpoint_error.hpp"

typedef struct Curl_URL CURLU;

namespace vantorel::models {

class EndpointUrl {
public:
    // Fails with the incomplete-URL message about the trimmed text.
    [[nodiscard]] static EndpointResult<EndpointUrl> parse(std::string_view url);

    EndpointUrl(const EndpointUrl& other);
    EndpointUrl& operator=(const EndpointUrl& other);
    EndpointUrl(EndpointUrl&&) noexcept = default;
    EndpointUrl& operator=(EndpointUrl&&) noexcept = default;
    ~EndpointUrl();

    // ASCII lower case.
    [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }
    // ASCII lower case, without IPv6 brackets and trailing dots.
    [[nodiscard]] const std::string& host() const noexcept { return host_; }
    // The explicit port, else the scheme's default.
    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    // "localhost", a name under ".localhost", 127.0.0.0/8 or ::1.
    [[nodiscard]] bool is_loopback() const noexcept;
    // A loopback name (not an address): the request pins it to loopback.
    [[nodiscard]] bool is_loopback_name() const noexcept;
    // The whole URL as libcurl writes it, without user name or password: safe for messages.
    [[nodiscard]] const std::string& display() const noexcept { return display_; }
    [[nodiscard]] bool same_origin(const EndpointUrl& other) const noexcept;

    // The parsed handle the transfer is made with.
    [[nodiscard]] CURLU* handle() const noexcept { return handle_.get(); }

private:
    struct Deleter {
        void operator()(CURLU* url) const noexcept;
    };
    EndpointUrl() = default;

    std::unique_ptr<CURLU, Deleter> handle_;
    std::string scheme_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string display_;
};

// Trimmed, every trailing "/" removed.
[[nodiscard]] std::string normalize_origin(std::string_view url);
// The text with any user information in its authority removed, for messages about URLs that
// may not even parse.
[[nodiscard]] std::string without_credentials(std::string_view url);

// The URL parsed and accepted for use, or the user-facing reason it is refused.
[[nodiscard]] EndpointResult<EndpointUrl> checked_endpoint(std::string_view url);
[[nodiscard]] EndpointResult<> check_origin(std::string_view url);

}  // namespace vantorel::models
