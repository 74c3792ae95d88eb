#include "vantorel/daemon/models/llm_probe_handler.hpp"

#include "vantorel/common/utf8.hpp"
#include "vantorel/models/endpoint_probe.hpp"
#include "vantorel/models/endpoint_url.hpp"

namespace vantorel::daemon {
namespace {

// The key may follow the probe only to the endpoint it was stored for.
bool same_origin(const std::string& probed, const std::string& configured) {
    const auto a = models::EndpointUrl::parse(models::normalize_origin(probed));
    const auto b = models::EndpointUrl::parse(models::normalize_origin(configured));
    return a && b && a->same_origin(*b);
}

}  // namespace

asio::awaitable<protocol::Response> llm_probe(SharedModelsState state, protocol::Request::LlmProbe request) {
    const models::LlmRuntimeConfig config = state->llm_config.get();
    const std::string configured_base = config.resolved_base_url();
    std::optional<std::string> base_url;
    if (request.base_url && !common::trim_white_space(*request.base_url).empty()) {
        base_url = std::move(request.base_url);
    } else if (!configured_base.empty()) {
        base_url = configured_base;
    }
    const auto provider = request.provider.value_or(config.provider);
    std::optional<common::SecureString> api_key;
    if (config.api_key && base_url && same_origin(*base_url, configured_base)) api_key.emplace(config.api_key->view());
    co_return protocol::Response::success(
        co_await models::probe_llm(provider, std::move(base_url), std::move(api_key)));
}

}  // namespace vantorel::daemon
