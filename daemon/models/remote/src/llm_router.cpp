#include "vantorel/models/llm_router.hpp"

#include <fmt/format.h>

#include "vantorel/models/endpoint_url.hpp"
#include "vantorel/models/remote_chat.hpp"

namespace vantorel::models {

using protocol::LlmProvider;

LlmRouterAdapter::LlmRouterAdapter(SharedLlmConfig config, HttpClientOptions client_options)
    : config_(std::move(config)), client_(HttpClient::create(client_options)) {
    if (!client_) client_ = HttpClient::create(HttpClientOptions{});
}

LlmRouterAdapter LlmRouterAdapter::with_mlx(std::string pack_id, std::shared_ptr<PersistentMlxAdapter> adapter) && {
    mlx_adapters_.insert_or_assign(std::move(pack_id), std::move(adapter));
    return std::move(*this);
}

std::string_view LlmRouterAdapter::name() const {
    switch (config_.with([](const LlmRuntimeConfig& config) { return config.provider; })) {
        case LlmProvider::MlxLocal:
            return "mlx-local-llm";
        case LlmProvider::Ollama:
            return "ollama-llm";
        case LlmProvider::OpenAiCompatible:
            return "openai-llm";
    }
    return "mlx-local-llm";
}

asio::awaitable<AdapterResult> LlmRouterAdapter::execute(std::string job_id, ModelInput input,
                                                         Cancellation cancellation) {
    auto* llm = std::get_if<LlmInput>(&input);
    if (llm == nullptr) {
        co_return std::unexpected(AdapterError::invalid_output(
            fmt::format("LLM router does not handle {}", message_name(capability_of(input)))));
    }
    LlmRuntimeConfig config = snapshot();
    std::optional<LlmDeltaSender> sink = token_sink_.take(job_id);

    if (config.provider != LlmProvider::MlxLocal) {
        if (auto verdict = check_origin(config.resolved_base_url()); !verdict) {
            co_return std::unexpected(endpoint_failure(verdict.error(), verdict.error().text()));
        }
        if (!client_) {
            co_return std::unexpected(endpoint_failure(
                client_.error(), fmt::format("could not reach {}: {}", without_credentials(config.resolved_base_url()),
                                             client_.error().text())));
        }
        auto text = co_await generate_remote(std::move(config), std::move(*llm), std::move(sink), *client_,
                                             std::move(cancellation));
        if (!text) co_return std::unexpected(text.error());
        co_return LlmOutput{.text = std::move(*text)};
    }

    const auto pack_id = config.mlx_pack_id();
    if (!pack_id) {
        co_return std::unexpected(
            AdapterError::asset_missing("Vantorel MLX selection is invalid; choose the managed 4B or 9B pack"));
    }
    const auto adapter = mlx_adapters_.find(*pack_id);
    if (adapter == mlx_adapters_.end()) {
        co_return std::unexpected(AdapterError::asset_missing(
            fmt::format("Vantorel MLX worker for `{}` is unavailable in this installation", *pack_id)));
    }
    const std::shared_ptr<PersistentMlxAdapter> chosen = adapter->second;
    co_return co_await chosen->execute_streaming(std::move(job_id), std::move(input), std::move(sink),
                                                 std::move(cancellation));
}

}  // namespace vantorel::models
