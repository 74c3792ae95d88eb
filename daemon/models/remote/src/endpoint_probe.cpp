#include "vantorel/models/endpoint_probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/endpoint_url.hpp"
#include "vantorel/models/llm_runtime_config.hpp"
#include "vantorel/models/remote_chat.hpp"

namespace vantorel::models {
namespace {

using common::ascii_lowercase;

using contract::LlmEndpointStatus;
using contract::LlmRemoteModel;
using nlohmann::json;
using protocol::LlmProvider;

constexpr std::size_t kQuotedBodyChars = 240;
constexpr std::string_view kFamilies[] = {"qwen3.7", "qwen3.6", "qwen3.5", "qwen3", "qwen2.5"};

std::string strip_one_v1(std::string url, std::size_t longer_than) {
    if (url.size() > longer_than && url.ends_with("/v1")) url.resize(url.size() - 3);
    return url;
}

LlmRemoteModel remote_model(std::string_view name) {
    return LlmRemoteModel{.id = std::string(name), .name = std::string(name)};
}

// Every entry only "embedding" in a non-empty capabilities list.
bool only_embedding(const json& entry) {
    const auto capabilities = entry.find("capabilities");
    if (capabilities == entry.end() || !capabilities->is_array()) return false;
    std::size_t strings = 0;
    for (const json& capability : *capabilities) {
        if (!capability.is_string()) continue;
        ++strings;
        if (capability.get_ref<const std::string&>() != "embedding") return false;
    }
    return strings > 0;
}

LlmEndpointStatus unreachable(std::string error, std::string default_base_url) {
    return LlmEndpointStatus{
        .reachable = false, .error = std::move(error), .default_base_url = std::move(default_base_url)};
}

}  // namespace

asio::awaitable<LlmEndpointStatus> probe_llm(LlmProvider provider, std::optional<std::string> base_url,
                                             std::optional<common::SecureString> api_key) {
    if (provider == LlmProvider::MlxLocal) co_return LlmEndpointStatus{};
    const std::string given = base_url ? normalize_origin(*base_url) : std::string();
    const std::string fallback = provider == LlmProvider::Ollama ? std::string(kOllamaDefaultBaseUrl) : given;
    const std::string base = given.empty() ? fallback : given;
    if (base.empty()) co_return unreachable("set an OpenAI-compatible base URL first", fallback);
    if (auto verdict = check_origin(base); !verdict) co_return unreachable(verdict.error().text(), fallback);
    auto client = HttpClient::create(kEndpointProbeClientOptions);
    if (!client) co_return unreachable(client.error().text(), fallback);

    std::vector<LlmRemoteModel> models;
    if (provider == LlmProvider::Ollama) {
        auto tags = co_await get_json(*client, ollama_tags_url(base), std::nullopt);
        if (tags) {
            models = models_from_ollama_tags(*tags);
        } else {
            auto listed = co_await get_json(*client, openai_models_url(base), std::nullopt);
            if (!listed) {
                co_return unreachable(
                    fmt::format("could not reach Ollama at {}; start Ollama or pick another assistant "
                                "source. {}",
                                without_credentials(base), tags.error().text()),
                    base);
            }
            models = models_from_openai_list(*listed);
        }
    } else {
        const std::string models_url = openai_models_url(base);
        auto listed = co_await get_json(*client, models_url, api_key);
        if (!listed) co_return unreachable(listed.error().text(), base);
        models = models_from_openai_list(*listed);
    }
    std::vector<std::string> ids;
    ids.reserve(models.size());
    for (const auto& model : models) ids.push_back(model.id);
    auto recommended = recommend_model(ids);
    co_return LlmEndpointStatus{.reachable = true,
                                .models = std::move(models),
                                .recommended_model = std::move(recommended),
                                .default_base_url = base};
}

asio::awaitable<EndpointResult<json>> get_json(const HttpClient& client, std::string_view url,
                                               const std::optional<common::SecureString>& api_key) {
    const std::string shown = without_credentials(url);
    auto endpoint = EndpointUrl::parse(url);
    if (!endpoint)
        co_return common::failure(endpoint.error().kind(),
                                  fmt::format("could not reach {}: {}", shown, endpoint.error().text()));
    std::optional<common::SecureString> bearer;
    if (api_key && !common::trim_white_space(api_key->view()).empty()) {
        bearer.emplace(common::trim_white_space(api_key->view()));
    }
    // Named (co_await_operand.hpp).
    HttpRequest request{.method = HttpMethod::Get, .url = std::move(*endpoint), .bearer_token = std::move(bearer)};
    auto response = co_await client.send(std::move(request));
    if (!response)
        co_return common::failure(response.error().kind(),
                                  fmt::format("could not reach {}: {}", shown, response.error().text()));
    auto bytes = co_await response->read_all(kMaxReplyBodyBytes);
    if (!bytes)
        co_return common::failure(bytes.error().kind(),
                                  fmt::format("could not read {}: {}", shown, bytes.error().text()));
    const std::string text = common::decode_utf8_lossy(*bytes);
    const long status = response->status();
    if (status < 200 || status > 299) {
        const auto phrase = reason_phrase(status);
        const std::string code = phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
        co_return common::failure(EndpointErrorKind::Reply,
                                  fmt::format("{} returned {}: {}", shown, code, truncate(text, kQuotedBodyChars)));
    }
    auto document = common::read_json_document(text);
    if (!document)
        co_return common::failure(EndpointErrorKind::Reply,
                                  fmt::format("{} returned non-JSON: {}", shown, document.error().text()));
    co_return std::move(*document);
}

std::string ollama_tags_url(std::string_view base) {
    return strip_one_v1(normalize_origin(base), 2) + "/api/tags";
}

std::string openai_models_url(std::string_view base) {
    std::string url = normalize_origin(base);
    if (url.ends_with("/models")) return url;
    if (url.ends_with("/v1")) return url + "/models";
    return url + "/v1/models";
}

std::vector<LlmRemoteModel> models_from_ollama_tags(const json& reply) {
    std::vector<LlmRemoteModel> models;
    if (!reply.is_object()) return models;
    const auto list = reply.find("models");
    if (list == reply.end() || !list->is_array()) return models;
    for (const json& entry : *list) {
        if (!entry.is_object()) continue;
        auto name = entry.find("name");
        if (name == entry.end()) name = entry.find("model");
        if (name == entry.end() || !name->is_string()) continue;
        const auto trimmed = common::trim_white_space(name->get_ref<const std::string&>());
        if (trimmed.empty() || is_embedding_model(trimmed) || only_embedding(entry)) continue;
        models.push_back(remote_model(trimmed));
    }
    return models;
}

std::vector<LlmRemoteModel> models_from_openai_list(const json& reply) {
    std::vector<LlmRemoteModel> models;
    if (!reply.is_object()) return models;
    const auto list = reply.find("data");
    if (list == reply.end() || !list->is_array()) return models;
    for (const json& entry : *list) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) continue;
        const auto trimmed = common::trim_white_space(id->get_ref<const std::string&>());
        if (trimmed.empty() || is_embedding_model(trimmed)) continue;
        models.push_back(remote_model(trimmed));
    }
    return models;
}

bool is_embedding_model(std::string_view name) noexcept {
    return ascii_lowercase(name).find("embed") != std::string::npos;
}

bool model_matches(std::string_view id, std::string_view family) {
    const std::string lowered = ascii_lowercase(id);
    if (lowered == family) return true;
    if (!std::string_view(lowered).starts_with(family) || lowered.size() == family.size()) return false;
    const char next = lowered[family.size()];
    return next == ':' || next == '-';
}

std::optional<std::string> recommend_model(std::span<const std::string> ids) {
    std::vector<std::string_view> candidates;
    for (const auto& id : ids) {
        const auto trimmed = common::trim_white_space(id);
        if (!trimmed.empty() && !is_embedding_model(trimmed)) candidates.push_back(trimmed);
    }
    for (const auto family : kFamilies) {
        const auto match =
            std::ranges::find_if(candidates, [family](std::string_view id) { return model_matches(id, family); });
        if (match != candidates.end()) return std::string(*match);
    }
    if (candidates.empty()) return std::nullopt;
    return std::string(candidates.front());
}

}  // namespace vantorel::models
