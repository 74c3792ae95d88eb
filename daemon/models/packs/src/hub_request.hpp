// One HTTP GET to the model hub over libcurl, set up as every hub request is: the user agent,
// the access token where it may go, http and https only (https alone once a token is sent, for
// redirect targets too), at most 16 redirects (a token never follows to another host), and a
// 30-minute limit for the whole request. The answer's head is handed over once, before any
// body byte; the body then arrives chunk by chunk. A raised cancellation ends the transfer
// within about a second, also while the peer sends nothing.
// Threading: a request is used by one (blocking) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/download_error.hpp"
#include "vantorel/models/hub_client.hpp"

namespace vantorel::models {

struct HubResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
    // The first byte a 206 answer's Content-Range names.
    std::optional<std::uint64_t> range_start;
};

class HubRequest {
public:
    // Takes the access's token where its rules let it go; fails on a token that is not a header
    // value.
    [[nodiscard]] static Downloaded<HubRequest> create(const HubAccess& access, std::string url);
    HubRequest(HubRequest&&) noexcept;
    HubRequest& operator=(HubRequest&&) noexcept;
    ~HubRequest();

    // Asks for everything from `offset` on ("Range: bytes={offset}-").
    void request_from(std::uint64_t offset);

    // `on_head` may refuse the answer (its error ends the request); `on_chunk` stores a chunk.
    using HeadHandler = std::function<Downloaded<>(const HubResponseHead&)>;
    using ChunkHandler = std::function<Downloaded<>(std::string_view)>;
    [[nodiscard]] Downloaded<> perform(const Cancellation& cancellation, const HeadHandler& on_head,
                                       const ChunkHandler& on_chunk);

private:
    struct State;
    explicit HubRequest(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether the token may be sent to this (normalised) endpoint.
[[nodiscard]] bool token_may_go_to(const HubAccess& access, std::string_view endpoint);

}  // namespace vantorel::models
