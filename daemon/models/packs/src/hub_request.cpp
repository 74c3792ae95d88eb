#include "hub_request.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "vantorel/models/curl_transfer.hpp"
#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/hub_client.hpp"

namespace vantorel::models {
namespace {

constexpr long kMaxRedirects = 16;
constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::minutes(30);
// A hub or mirror that cannot be reached fails the request long before its total time-out.
constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(30);

bool is_header_value(std::string_view value) {
    for (const unsigned char c : value) {
        if ((c < 32 && c != 9) || c == 127) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "bytes START-END/TOTAL" -> START.
std::optional<std::uint64_t> content_range_start(std::string_view value) {
    value = common::trim_white_space(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    return parse_decimal(value.substr(0, value.find('-')));
}

}  // namespace

bool token_may_go_to(const HubAccess& access, std::string_view endpoint) {
    if (endpoint == kPublicHubEndpoint) return true;
    if (!access.trusted_endpoint) return false;
    const std::string named = normalise_endpoint(*access.trusted_endpoint);
    return !named.empty() && named == endpoint && named.starts_with("https://");
}

struct HubRequest::State {
    detail::CurlEasy easy;
    detail::CurlHeaderList headers;
    detail::CurlErrorText errors;

    // Per transfer.
    const Cancellation* cancellation = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::optional<std::string> content_range;
    bool head_delivered = false;
    std::optional<DownloadError> stopped;

    bool deliver_head() {
        if (head_delivered) return !stopped;
        head_delivered = true;
        HubResponseHead head;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &head.status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            head.content_length = static_cast<std::uint64_t>(length);
        }
        if (content_range) head.range_start = content_range_start(*content_range);
        if (auto accepted = (*on_head)(head); !accepted) stopped = accepted.error();
        return !stopped;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* state = static_cast<State*>(user);
        const std::string_view line(data, size * count);
        // A new status line starts the head of the next answer in a redirect chain.
        if (line.starts_with("HTTP/")) state->content_range.reset();
        constexpr std::string_view name = "content-range:";
        if (line.size() > name.size() && common::starts_with_ignoring_ascii_case(line, name)) {
            state->content_range = std::string(line.substr(name.size()));
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* state = static_cast<State*>(user);
        if (!state->deliver_head()) return CURL_WRITEFUNC_ERROR;
        if (auto stored = (*state->on_chunk)(std::string_view(data, size * count)); !stored) {
            state->stopped = stored.error();
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    }

    static int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* state = static_cast<State*>(user);
        return state->cancellation->is_cancelled() ? 1 : 0;
    }
};

HubRequest::HubRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}
HubRequest::HubRequest(HubRequest&&) noexcept = default;
HubRequest& HubRequest::operator=(HubRequest&&) noexcept = default;
HubRequest::~HubRequest() = default;

Downloaded<HubRequest> HubRequest::create(const HubAccess& access, std::string url) {
    auto state = std::make_unique<State>();
    bool send_token = false;
    if (const auto& token = access.token) {
        // The token is wiped with the access, the header line once libcurl has copied it, and
        // libcurl's copy before the list frees it.
        if (!is_header_value(token->view())) {
            return std::unexpected(DownloadError::failed("HF_TOKEN is not a valid HTTP header value"));
        }
        send_token = token_may_go_to(access, huggingface_endpoint(access));
        if (send_token) state->headers.add_bearer_token(token->view());
    }
    state->easy = detail::make_curl_easy();
    if (!state->easy) return std::unexpected(DownloadError::request("could not create an HTTP client"));
    CURL* curl = state->easy.get();
    detail::set_up_transfer(curl,
                            detail::TransferLimits{.connect_timeout = kConnectTimeout,
                                                   .total_timeout = kRequestTimeout,
                                                   .protocols = send_token ? "https" : "http,https"},
                            state->errors);
    if (state->headers.get() != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, state->headers.get());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kHubUserAgent).c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::on_tick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, state.get());
    return HubRequest(std::move(state));
}

void HubRequest::request_from(std::uint64_t offset) {
    const std::string range = fmt::format("{}-", offset);
    curl_easy_setopt(state_->easy.get(), CURLOPT_RANGE, range.c_str());
}

Downloaded<> HubRequest::perform(const Cancellation& cancellation, const HeadHandler& on_head,
                                 const ChunkHandler& on_chunk) {
    if (cancellation.is_cancelled()) return std::unexpected(DownloadError::cancelled());
    State& state = *state_;
    state.cancellation = &cancellation;
    state.on_head = &on_head;
    state.on_chunk = &on_chunk;
    state.errors.clear();
    const CURLcode code = curl_easy_perform(state.easy.get());
    if (state.stopped) return std::unexpected(*state.stopped);
    if (code == CURLE_ABORTED_BY_CALLBACK || cancellation.is_cancelled()) {
        return std::unexpected(DownloadError::cancelled());
    }
    if (code != CURLE_OK) return std::unexpected(DownloadError::request(state.errors.describe(code)));
    if (!state.deliver_head()) return std::unexpected(*state.stopped);
    return {};
}

}  // namespace vantorel::models
