#include "vantorel/models/context_probe.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/models/endpoint_url.hpp"
#include "vantorel/models/remote_chat.hpp"

namespace vantorel::models {
namespace {

using nlohmann::json;
using protocol::LlmProvider;

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> positive_count(const common::Environment& environment, std::string_view name) {
    const auto raw = environment.value(name);
    if (!raw || !common::is_valid_utf8(*raw)) return std::nullopt;
    auto text = common::trim_white_space(*raw);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// The body of any reply, read as JSON whatever its status; absent on every failure.
asio::awaitable<std::optional<json>> json_reply(const HttpClient& client, HttpMethod method, const std::string& url,
                                                std::string body) {
    auto endpoint = EndpointUrl::parse(url);
    if (!endpoint) co_return std::nullopt;
    // Named (co_await_operand.hpp).
    HttpRequest request{.method = method, .url = std::move(*endpoint), .json_body = std::move(body)};
    auto response = co_await client.send(std::move(request));
    if (!response) co_return std::nullopt;
    auto text = co_await response->read_all(kMaxReplyBodyBytes);
    if (!text) co_return std::nullopt;
    auto document = common::read_json_document(*text);
    if (!document) co_return std::nullopt;
    co_return std::move(*document);
}

std::string optional_count(std::optional<std::uint64_t> count) {
    return count ? std::to_string(*count) : "-";
}

}  // namespace

asio::awaitable<ContextProbe> probe_context_tokens(LlmRuntimeConfig config, std::uint64_t machine_budget,
                                                   std::optional<std::uint64_t> pinned) {
    ContextProbe probe{.machine = machine_budget, .context = machine_budget};
    switch (config.provider) {
        case LlmProvider::OpenAiCompatible:
            probe.machine = kOpenAiContextTokens;
            break;
        case LlmProvider::Ollama: {
            probe.pinned = pinned;
            const std::string model(config.trimmed_chat_model());
            const std::string base = config.resolved_base_url();
            if (model.empty() || base.empty()) break;
            auto client = HttpClient::create(kContextProbeClientOptions);
            if (!client) break;
            probe.architecture = co_await ollama_architecture_context(*client, base, model);
            probe.running = co_await ollama_running_context(*client, base, model);
            break;
        }
        case LlmProvider::MlxLocal: {
            const auto pack = config.mlx_pack_id();
            if (pack == kDefaultMlxPackId || pack == kLargeMlxPackId) probe.architecture = kManagedMlxContextTokens;
            break;
        }
    }
    probe.context = resolve_context_tokens(probe.machine, probe.architecture, probe.running, probe.pinned);
    co_return probe;
}

asio::awaitable<std::optional<std::uint64_t>> ollama_architecture_context(const HttpClient& client,
                                                                          std::string_view base,
                                                                          std::string_view model) {
    std::string body;
    common::JsonWriter writer(body);
    writer.begin_object();
    writer.key("model");
    writer.string(model);
    writer.end_object();
    const std::string url = ollama_api_url(base, "show");
    const auto document = co_await json_reply(client, HttpMethod::Post, url, std::move(body));
    if (!document) co_return std::nullopt;
    co_return architecture_context_length(*document);
}

asio::awaitable<std::optional<std::uint64_t>> ollama_running_context(const HttpClient& client, std::string_view base,
                                                                     std::string_view model) {
    const std::string url = ollama_api_url(base, "ps");
    std::string no_body;
    const auto document = co_await json_reply(client, HttpMethod::Get, url, std::move(no_body));
    if (!document) co_return std::nullopt;
    co_return running_context_length(*document, model);
}

std::uint64_t resolve_context_tokens(std::uint64_t machine, std::optional<std::uint64_t> architecture,
                                     std::optional<std::uint64_t> running,
                                     std::optional<std::uint64_t> pinned) noexcept {
    if (pinned) return running ? std::min(*running, *pinned) : *pinned;
    std::uint64_t context = machine;
    if (architecture) context = std::min(context, *architecture);
    if (running) context = std::min(context, *running);
    return std::max(context, kMinContextTokens);
}

std::optional<std::uint64_t> pinned_context_tokens(const common::Environment& environment) {
    if (auto pinned = positive_count(environment, "OLLAMA_CONTEXT_LENGTH")) return pinned;
    return positive_count(environment, "OLLAMA_NUM_CTX");
}

std::string ollama_api_url(std::string_view base, std::string_view endpoint) {
    std::string url(base);
    while (url.ends_with('/')) url.pop_back();
    if (url.ends_with("/v1")) url.resize(url.size() - 3);
    return fmt::format("{}/api/{}", url, endpoint);
}

std::optional<std::uint64_t> architecture_context_length(const json& description) {
    if (!description.is_object()) return std::nullopt;
    const auto info = description.find("model_info");
    if (info == description.end() || !info->is_object()) return std::nullopt;
    // The object's members are kept in ascending byte order of their names.
    for (const auto& [name, value] : info->items()) {
        if (name.size() >= 15 && std::string_view(name).ends_with(".context_length"))
            return non_negative_integer(value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> running_context_length(const json& running_models, std::string_view model) {
    if (!running_models.is_object()) return std::nullopt;
    const auto models = running_models.find("models");
    if (models == running_models.end() || !models->is_array()) return std::nullopt;
    const auto named = [model](const json& entry, const char* key) {
        const auto found = entry.find(key);
        return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == model;
    };
    for (const json& entry : *models) {
        if (!entry.is_object() || !(named(entry, "name") || named(entry, "model"))) continue;
        const auto length = entry.find("context_length");
        if (length == entry.end()) return std::nullopt;
        return non_negative_integer(*length);
    }
    return std::nullopt;
}

std::string summary(const ContextProbe& probe) {
    return fmt::format("context {} (machine {}, architecture {}, running {}, pinned {})", probe.context, probe.machine,
                       optional_count(probe.architecture), optional_count(probe.running), optional_count(probe.pinned));
}

}  // namespace vantorel::models
