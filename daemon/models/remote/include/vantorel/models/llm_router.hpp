// The one adapter of every language-model job. For each job it takes a snapshot of the shared
// configuration, takes the job's delta channel out of the token sink, and sends the job either
// to the managed MLX pack the configuration names or to the remote endpoint, through the one
// HTTP client all remote jobs share (2 s to connect, 180 s for a whole response, no redirects).
// Threading: the adapter map is fixed once the router is built; any number of execute()
// operations may run at once (the queue's gate limits them).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/models/http_client.hpp"
#include "vantorel/models/llm_token_sink.hpp"
#include "vantorel/models/model_adapter.hpp"
#include "vantorel/models/persistent_mlx_adapter.hpp"
#include "vantorel/models/shared_llm_config.hpp"

namespace vantorel::models {

inline constexpr HttpClientOptions kRouterClientOptions{.connect_timeout = std::chrono::seconds(2),
                                                        .total_timeout = std::chrono::seconds(180)};

class LlmRouterAdapter final : public ModelAdapter {
public:
    explicit LlmRouterAdapter(SharedLlmConfig config, HttpClientOptions client_options = kRouterClientOptions);
    LlmRouterAdapter(LlmRouterAdapter&&) noexcept = default;

    // The router with `adapter` serving `pack_id` (replacing an earlier one).
    [[nodiscard]] LlmRouterAdapter with_mlx(std::string pack_id, std::shared_ptr<PersistentMlxAdapter> adapter) &&;

    [[nodiscard]] LlmRuntimeConfig snapshot() const { return config_.get(); }
    // The daemon keeps a copy for the callers that stream.
    [[nodiscard]] const LlmTokenSink& token_sink() const noexcept { return token_sink_; }

    [[nodiscard]] ModelCapability capability() const override { return ModelCapability::Llm; }
    // "mlx-local-llm", "ollama-llm" or "openai-llm", by the provider configured now.
    [[nodiscard]] std::string_view name() const override;
    [[nodiscard]] asio::awaitable<AdapterResult> execute(std::string job_id, ModelInput input,
                                                         Cancellation cancellation) override;

private:
    SharedLlmConfig config_;
    // The reason instead when libcurl could not build one; remote jobs then fail with it.
    EndpointResult<HttpClient> client_;
    LlmTokenSink token_sink_;
    std::map<std::string, std::shared_ptr<PersistentMlxAdapter>, std::less<>> mlx_adapters_;
};

}  // namespace vantorel::models
