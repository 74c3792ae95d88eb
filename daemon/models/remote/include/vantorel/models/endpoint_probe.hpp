// Probing a remote language-model endpoint before it is used: whether it answers, which chat
// models it lists (embedding models left out, the server's order kept), which one to
// recommend, and which base URL the settings should show. Every failure is reported inside
// the status; the probe itself never fails. Each probe builds its own client (2 s to connect,
// 3 s per request, no redirects) and makes at most two requests, one after the other.
// Threading: pure functions, and the asynchronous probe_llm and get_json, one task per call.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/models/http_client.hpp"
#include "vantorel/contract/llm_endpoint_records.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::models {

inline constexpr HttpClientOptions kEndpointProbeClientOptions{.connect_timeout = std::chrono::seconds(2),
                                                               .total_timeout = std::chrono::seconds(3)};

[[nodiscard]] asio::awaitable<contract::LlmEndpointStatus> probe_llm(protocol::LlmProvider provider,
                                                                     std::optional<std::string> base_url,
                                                                     std::optional<common::SecureString> api_key);

// A GET whose reply must be 2xx and JSON; the message otherwise names the URL (without its
// credentials) and what went wrong.
[[nodiscard]] asio::awaitable<EndpointResult<nlohmann::json>> get_json(
    const HttpClient& client, std::string_view url, const std::optional<common::SecureString>& api_key);

[[nodiscard]] std::string ollama_tags_url(std::string_view base);
[[nodiscard]] std::string openai_models_url(std::string_view base);
[[nodiscard]] std::vector<contract::LlmRemoteModel> models_from_ollama_tags(const nlohmann::json& reply);
[[nodiscard]] std::vector<contract::LlmRemoteModel> models_from_openai_list(const nlohmann::json& reply);

// The name, ASCII-lowercased, contains "embed".
[[nodiscard]] bool is_embedding_model(std::string_view name) noexcept;
// The id, ASCII-lowercased, is the family or starts with it and ":" or "-".
[[nodiscard]] bool model_matches(std::string_view id, std::string_view family);
// The first id of the most preferred family, else the first chat model id.
[[nodiscard]] std::optional<std::string> recommend_model(std::span<const std::string> ids);

}  // namespace vantorel::models
