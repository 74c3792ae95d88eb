#include "hub_request.hpp"

#include <charconv>
#include <cstdlib>

#include <curl/curl.h>
#include <fmt/format.h>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/hub_client.hpp"

namespace vantorel::models {
namespace {

constexpr long kMaxRedirects = 16;
constexpr long kRequestTimeoutSeconds = 1800;

// curl_global_init once per process, before the first handle.
void ensure_curl_ready() {
    static const bool ready = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)ready;
}

std::optional<std::string> read_token() {
    for (const char* variable : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && common::is_valid_utf8(std::string_view(value))) return std::string(value);
    }
    return std::nullopt;
}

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

bool token_may_go_to(std::string_view endpoint) {
    if (endpoint == kPublicHubEndpoint) return true;
    const char* trusted = std::getenv("VANTOREL_HF_TRUSTED_ENDPOINT");
    if (trusted == nullptr) return false;
    const std::string named = normalise_endpoint(trusted);
    return !named.empty() && named == endpoint && named.starts_with("https://");
}

struct HubRequest::State {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    common::SecureString authorization;
    std::string error_buffer = std::string(CURL_ERROR_SIZE, '\0');

    // Per transfer.
    const Cancellation* cancellation = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::optional<std::string> content_range;
    bool head_delivered = false;
    std::optional<DownloadError> stopped;

    ~State() {
        if (headers != nullptr) curl_slist_free_all(headers);
        if (curl != nullptr) curl_easy_cleanup(curl);
    }

    bool deliver_head() {
        if (head_delivered) return !stopped;
        head_delivered = true;
        HubResponseHead head;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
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
        if (line.size() > name.size()) {
            std::string lowered(line.substr(0, name.size()));
            for (char& c : lowered) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
            if (lowered == name) state->content_range = std::string(line.substr(name.size()));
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

Downloaded<HubRequest> HubRequest::create(std::string url) {
    ensure_curl_ready();
    auto state = std::make_unique<State>();
    bool send_token = false;
    if (auto token = read_token()) {
        std::string header = "Authorization: Bearer ";
        header += *token;
        // Both copies of the token are wiped; only the header line lives on, in a wiped buffer.
        (void)common::SecureString::take_from(*token);
        state->authorization = common::SecureString::take_from(header);
        if (!is_header_value(state->authorization.view().substr(std::string_view("Authorization: ").size()))) {
            return std::unexpected(DownloadError::failed("HF_TOKEN is not a valid HTTP header value"));
        }
        send_token = token_may_go_to(huggingface_endpoint());
        if (!send_token) state->authorization.clear();
    }
    state->curl = curl_easy_init();
    if (state->curl == nullptr) return std::unexpected(DownloadError::request("could not create an HTTP client"));
    CURL* curl = state->curl;
    if (send_token) {
        state->headers = curl_slist_append(nullptr, state->authorization.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, state->headers);
    }
    const char* protocols = send_token ? "https" : "http,https";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kHubUserAgent).c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, state->error_buffer.data());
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
    curl_easy_setopt(state_->curl, CURLOPT_RANGE, range.c_str());
}

Downloaded<> HubRequest::perform(const Cancellation& cancellation, const HeadHandler& on_head,
                                 const ChunkHandler& on_chunk) {
    if (cancellation.is_cancelled()) return std::unexpected(DownloadError::cancelled());
    State& state = *state_;
    state.cancellation = &cancellation;
    state.on_head = &on_head;
    state.on_chunk = &on_chunk;
    state.error_buffer.assign(CURL_ERROR_SIZE, '\0');
    const CURLcode code = curl_easy_perform(state.curl);
    if (state.stopped) return std::unexpected(*state.stopped);
    if (code == CURLE_ABORTED_BY_CALLBACK || cancellation.is_cancelled()) {
        return std::unexpected(DownloadError::cancelled());
    }
    if (code != CURLE_OK) {
        const std::string detail(state.error_buffer.c_str());
        return std::unexpected(DownloadError::request(detail.empty() ? curl_easy_strerror(code) : detail));
    }
    if (!state.deliver_head()) return std::unexpected(*state.stopped);
    return {};
}

}  // namespace vantorel::models
