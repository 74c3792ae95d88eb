// The context-window probe and the endpoint probe against the fake endpoint, and their
// parsers and rules as tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "vantorel/models/context_probe.hpp"
#include "vantorel/models/endpoint_probe.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/run_coroutine.hpp"

namespace vantorel::models {
namespace {

using contract::LlmEndpointStatus;
using contract::LlmRemoteModel;
using nlohmann::json;
using protocol::LlmProvider;
using test_support::FakeLlmServer;
using test_support::run_coroutine;

// An Environment with the two Ollama variables as given (nullptr: unset).
common::Environment ollama_context_environment(const char* length, const char* num_ctx) {
    common::Environment::Variables variables;
    if (length != nullptr) variables.emplace("OLLAMA_CONTEXT_LENGTH", length);
    if (num_ctx != nullptr) variables.emplace("OLLAMA_NUM_CTX", num_ctx);
    return common::Environment(std::move(variables));
}

TEST(ContextWindow, PinnedValuesComeFromTheOllamaVariables) {
    const struct {
        const char* length;
        const char* num_ctx;
        std::optional<std::uint64_t> pinned;
    } cases[] = {
        {"0", "8192", 8192},
        {" +4096 ", nullptr, 4096},
        {"-5", nullptr, std::nullopt},
        {"", "", std::nullopt},
        {"12k", "7", 7},
        {"99999999999999999999", nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pinned_context_tokens(ollama_context_environment(c.length, c.num_ctx)), c.pinned)
            << (c.length ? c.length : "unset");
    }
}

TEST(ContextWindow, ResolutionFollowsPinnedThenTheSmallestSource) {
    EXPECT_EQ(resolve_context_tokens(16000, std::nullopt, 2048, 4096), 2048u);
    EXPECT_EQ(resolve_context_tokens(16000, std::nullopt, std::nullopt, 1024), 1024u);
    EXPECT_EQ(resolve_context_tokens(16000, 262144, 8192, std::nullopt), 8192u);
    EXPECT_EQ(resolve_context_tokens(1000, std::nullopt, std::nullopt, std::nullopt), 2048u);
    EXPECT_EQ(resolve_context_tokens(100000, 32768, std::nullopt, std::nullopt), 32768u);
}

TEST(ContextWindow, DescriptionsAndRunningListsAreReadByTheirRules) {
    EXPECT_EQ(
        architecture_context_length(json::parse(R"({"model_info":{"a.context_length":4096,"b.context_length":8}})")),
        4096u);
    EXPECT_EQ(
        architecture_context_length(json::parse(R"({"model_info":{"a.context_length":-1,"b.context_length":8}})")),
        std::nullopt);
    EXPECT_EQ(architecture_context_length(json::parse(R"({"model_info":{"context_length":9}})")), std::nullopt);
    EXPECT_EQ(architecture_context_length(json::parse(R"({"error":"not found"})")), std::nullopt);
    const auto running = json::parse(
        R"({"models":[7,{"name":"other","context_length":1},{"model":"qwen3:8b"},{"name":"qwen3:8b","context_length":4096}]})");
    EXPECT_EQ(running_context_length(running, "qwen3:8b"), std::nullopt);
    EXPECT_EQ(running_context_length(running, "other"), 1u);
    EXPECT_EQ(ollama_api_url("http://h:1/v1/", "show"), "http://h:1/api/show");
    EXPECT_EQ(ollama_api_url("http://h:1", "ps"), "http://h:1/api/ps");
    EXPECT_EQ(summary(ContextProbe{.architecture = 10, .machine = 5, .context = 2048}),
              "context 2048 (machine 5, architecture 10, running -, pinned -)");
}

class ProbeTest : public ::testing::Test {
protected:
    LlmRuntimeConfig config(LlmProvider provider, std::string model) const {
        LlmRuntimeConfig config;
        config.provider = provider;
        config.base_url = server_.base_url() + "/v1/";
        config.chat_model = std::move(model);
        return config;
    }
    ContextProbe probe(LlmRuntimeConfig config, std::uint64_t machine, std::optional<std::uint64_t> pinned = {}) {
        return run_coroutine(io_, probe_context_tokens(std::move(config), machine, pinned));
    }
    LlmEndpointStatus probe_endpoint(LlmProvider provider, std::optional<std::string> base,
                                     std::optional<common::SecureString> key = std::nullopt) {
        return run_coroutine(io_, probe_llm(provider, std::move(base), std::move(key)));
    }

    FakeLlmServer server_;
    asio::io_context io_;
};

TEST_F(ProbeTest, OllamaContextComesFromTheDescriptionAndTheRunningModel) {
    server_.reply("POST", "/api/show", FakeLlmServer::json_reply({{"model_info", {{"qwen3.context_length", 40960}}}}));
    server_.reply("GET", "/api/ps",
                  FakeLlmServer::json_reply({{"models", {{{"name", "qwen3:8b"}, {"context_length", 8192}}}}}));
    const auto probed = probe(config(LlmProvider::Ollama, " qwen3:8b "), 16000);
    EXPECT_EQ(probed, (ContextProbe{.architecture = 40960, .running = 8192, .machine = 16000, .context = 8192}));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/show");
    EXPECT_EQ(requests[0].body, R"({"model":"qwen3:8b"})");
    EXPECT_EQ(requests[1].path, "/api/ps");
}

TEST_F(ProbeTest, MissingSourcesAreAbsentAndOtherProvidersAskNobody) {
    server_.reply("POST", "/api/show", FakeLlmServer::json_reply({{"error", "model not found"}}, 404));
    server_.reply("GET", "/api/ps", FakeLlmServer::text("not json", 200));
    EXPECT_EQ(probe(config(LlmProvider::Ollama, "qwen3:8b"), 16000, 4096),
              (ContextProbe{.pinned = 4096, .machine = 16000, .context = 4096}));
    EXPECT_EQ(probe(config(LlmProvider::Ollama, "  "), 16000, 4096),
              (ContextProbe{.pinned = 4096, .machine = 16000, .context = 4096}));
    EXPECT_EQ(server_.requests().size(), 2u);

    EXPECT_EQ(probe(config(LlmProvider::OpenAiCompatible, "gpt"), 1000, 4096),
              (ContextProbe{.machine = 32768, .context = 32768}));
    EXPECT_EQ(probe(config(LlmProvider::MlxLocal, ""), 16000, 4096),
              (ContextProbe{.architecture = 262144, .machine = 16000, .context = 16000}));
    EXPECT_EQ(probe(config(LlmProvider::MlxLocal, "other"), 1000, 4096),
              (ContextProbe{.machine = 1000, .context = 2048}));
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST(EndpointModels, ListsAreFilteredAndTheRecommendationFollowsTheFamilies) {
    EXPECT_EQ(models_from_ollama_tags(json::parse(R"({"models":[
        {"name":" qwen3:8b "},{"model":"llama3.2:3b"},{"name":5,"model":"x"},{"name":"nomic-embed-text"},
        {"name":"bge","capabilities":["embedding"]},{"name":"mixed","capabilities":["embedding","completion"]},
        {"name":"none","capabilities":[]},{"name":"  "}]})")),
              (std::vector<LlmRemoteModel>{
                  {"qwen3:8b", "qwen3:8b"}, {"llama3.2:3b", "llama3.2:3b"}, {"mixed", "mixed"}, {"none", "none"}}));
    EXPECT_EQ(models_from_openai_list(
                  json::parse(R"({"data":[{"id":"gpt-x"},{"id":"text-EMBED-3"},{"id":""},{"name":"n"}]})")),
              (std::vector<LlmRemoteModel>{{"gpt-x", "gpt-x"}}));
    EXPECT_TRUE(models_from_openai_list(json::parse(R"({"data":{}})")).empty());

    const struct {
        std::vector<std::string> ids;
        std::optional<std::string> recommended;
    } cases[] = {
        {{"llama3.2:3b", "qwen3:8b", "qwen3.5:4b", "qwen2.5:7b"}, "qwen3.5:4b"},
        {{"Qwen3-Coder:30B"}, "Qwen3-Coder:30B"},
        {{"qwen35", "llama3"}, "qwen35"},
        {{"nomic-embed-text", " qwen2.5 "}, "qwen2.5"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(recommend_model(c.ids), c.recommended);
    EXPECT_FALSE(model_matches("qwen3.5", "qwen3"));
    EXPECT_TRUE(model_matches("QWEN3:8B", "qwen3"));

    EXPECT_EQ(ollama_tags_url("http://h:1/v1/"), "http://h:1/api/tags");
    EXPECT_EQ(openai_models_url("https://h/v1/models/"), "https://h/v1/models");
    EXPECT_EQ(openai_models_url("https://h/v1"), "https://h/v1/models");
    EXPECT_EQ(openai_models_url("https://h"), "https://h/v1/models");
}

TEST_F(ProbeTest, ReachableEndpointsListTheirModels) {
    server_.reply("GET", "/api/tags",
                  FakeLlmServer::json_reply({{"models", {{{"name", "llama3"}}, {{"name", "qwen3:8b"}}}}}));
    const auto ollama = probe_endpoint(LlmProvider::Ollama, server_.base_url() + "/v1/");
    EXPECT_TRUE(ollama.reachable);
    EXPECT_EQ(ollama.recommended_model, "qwen3:8b");
    EXPECT_EQ(ollama.default_base_url, server_.base_url() + "/v1");
    EXPECT_EQ(ollama.error, std::nullopt);

    server_.reply("GET", "/v1/models", FakeLlmServer::json_reply({{"data", {{{"id", "gpt-x"}}}}}));
    const auto openai =
        probe_endpoint(LlmProvider::OpenAiCompatible, server_.base_url(), common::SecureString(" sk-1 "));
    EXPECT_TRUE(openai.reachable);
    EXPECT_EQ(openai.models, (std::vector<LlmRemoteModel>{{"gpt-x", "gpt-x"}}));
    const auto requests = server_.requests();
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer sk-1");
}

TEST_F(ProbeTest, FailuresAreDescribedInsideTheStatus) {
    EXPECT_EQ(probe_endpoint(LlmProvider::MlxLocal, server_.base_url()), LlmEndpointStatus{});
    EXPECT_EQ(probe_endpoint(LlmProvider::OpenAiCompatible, "  "),
              (LlmEndpointStatus{.error = "set an OpenAI-compatible base URL first"}));
    EXPECT_EQ(
        probe_endpoint(LlmProvider::Ollama, "http://192.168.1.9:11434"),
        (LlmEndpointStatus{.error = "`192.168.1.9` needs https://; plain http is only accepted for an endpoint on "
                                    "this computer",
                           .default_base_url = "http://127.0.0.1:11434"}));

    server_.reply("GET", "/v1/models", FakeLlmServer::text(std::string(500, 'n'), 401));
    const auto unauthorized = probe_endpoint(LlmProvider::OpenAiCompatible, server_.base_url() + "/v1");
    EXPECT_FALSE(unauthorized.reachable);
    EXPECT_EQ(unauthorized.error,
              server_.base_url() + "/v1/models returned 401 Unauthorized: " + std::string(239, 'n') + "…");
    EXPECT_EQ(unauthorized.default_base_url, server_.base_url() + "/v1");

    FakeLlmServer other;
    other.reply("GET", "/v1/models", FakeLlmServer::text("<html>", 200));
    const auto not_json = probe_endpoint(LlmProvider::OpenAiCompatible, other.base_url());
    ASSERT_TRUE(not_json.error.has_value());
    EXPECT_TRUE(not_json.error->starts_with(other.base_url() + "/v1/models returned non-JSON: ")) << *not_json.error;

    // Neither list answers: the tags request's own message follows the advice, as `get_json` gave it,
    // for a reply and for a refused connection alike.
    const std::string advice = "; start Ollama or pick another assistant source. ";
    const auto ollama = probe_endpoint(LlmProvider::Ollama, other.base_url());
    EXPECT_EQ(ollama.error, "could not reach Ollama at " + other.base_url() + advice + other.base_url() +
                                "/api/tags returned 404 Not Found: not found");
    std::string closed;
    {
        FakeLlmServer gone;
        closed = gone.base_url();
    }
    const auto nobody = probe_endpoint(LlmProvider::Ollama, closed);
    ASSERT_TRUE(nobody.error.has_value());
    const std::string lead =
        "could not reach Ollama at " + closed + advice + "could not reach " + closed + "/api/tags: ";
    EXPECT_TRUE(nobody.error->starts_with(lead)) << *nobody.error;
    EXPECT_GT(nobody.error->size(), lead.size()) << *nobody.error;
}

}  // namespace
}  // namespace vantorel::models
