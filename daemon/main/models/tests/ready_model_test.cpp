// Readiness of the language model over the models' view and a real settings file: an Ollama model
// found and adopted when none is chosen, and the context budget of the ready model from what
// the endpoint tells, against the fake endpoint.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vantorel/daemon/testing/models_fixture.hpp"
#include "vantorel/daemon/models/llm_config.hpp"
#include "vantorel/daemon/models/ready_model.hpp"
#include "vantorel/daemon/settings/persisted_settings.hpp"
#include "vantorel/test_support/fake_llm_server.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::daemon {
namespace {

using protocol::LlmProvider;
using test_support::FakeLlmServer;

class ReadyModelTest : public testing::ModelsFixture {
protected:
    ReadyModelTest() {
        catalogue = models::Catalogue(
            common::Environment(common::Environment::Variables{{"VANTOREL_MODEL_DIR", models_.path().string()}}));
    }

    test_support::TempDir models_;
    FakeLlmServer server_;

    void configure(LlmProvider provider, std::string base_url, std::string chat_model) {
        LlmRuntimeConfig config;
        config.provider = provider;
        config.base_url = std::move(base_url);
        config.chat_model = std::move(chat_model);
        config.api_key = common::SecureString("sk-kept-out-of-files");
        state->llm_config.set(std::move(config));
    }
    std::string settings_text() const {
        std::ifstream in(data_dir() / kSettingsFileName);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ReadyModelTest, OllamaWithoutAModelAdoptsTheRecommendedOneWithoutWritingTheKey) {
    server_.reply("GET", "/api/tags",
                  FakeLlmServer::json_reply({{"models", {{{"name", "llama3"}}, {{"name", "qwen3:8b"}}}}}));
    configure(LlmProvider::Ollama, server_.base_url(), " ");
    EXPECT_TRUE(run(ensure_remote_llm_model(*state)));
    EXPECT_EQ(state->llm_config.get().chat_model, "qwen3:8b");

    const std::string saved = settings_text();
    EXPECT_EQ(saved.find("sk-kept-out-of-files"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("llm_api_key"), std::string::npos) << saved;
    const auto reloaded = load_persisted_settings(data_dir());
    EXPECT_EQ(reloaded.llm_model, "qwen3:8b");
    EXPECT_EQ(reloaded.llm_provider, LlmProvider::Ollama);
    EXPECT_TRUE(state->llm_config.get().api_key.has_value());

    // Ready now: the endpoint is not asked again.
    const auto asked = server_.requests().size();
    EXPECT_TRUE(run(ensure_remote_llm_model(*state)));
    EXPECT_EQ(server_.requests().size(), asked);
}

TEST_F(ReadyModelTest, NothingIsAdoptedWithoutARecommendation) {
    FakeLlmServer empty;
    empty.reply("GET", "/api/tags", FakeLlmServer::json_reply({{"models", nlohmann::json::array()}}));
    const std::string down = [] {
        FakeLlmServer gone;
        return gone.base_url();
    }();
    for (const std::string& base : {down, empty.base_url()}) {
        configure(LlmProvider::Ollama, base, "");
        EXPECT_FALSE(run(ensure_remote_llm_model(*state))) << base;
        EXPECT_EQ(run(ready_model(*state)), ModelBudget{}) << base;
        EXPECT_EQ(state->llm_config.get().chat_model, "");
    }
    // Another provider without a model is never probed.
    configure(LlmProvider::OpenAiCompatible, server_.base_url(), "");
    EXPECT_FALSE(run(ensure_remote_llm_model(*state)));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kSettingsFileName));
}

TEST_F(ReadyModelTest, BudgetFollowsTheWindowTheEndpointTells) {
    server_.reply("POST", "/api/show", FakeLlmServer::json_reply({{"model_info", {{"qwen3.context_length", 3000}}}}));
    server_.reply("GET", "/api/ps",
                  FakeLlmServer::json_reply({{"models", {{{"name", "qwen3:8b"}, {"context_length", 2500}}}}}));
    configure(LlmProvider::Ollama, server_.base_url() + "/v1/", "qwen3:8b");
    EXPECT_EQ(run(ready_model(*state)), budget_for_window(2500));
    EXPECT_EQ(state->llm_config.get().context_tokens, 2500u);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json(), nlohmann::json({{"model", "qwen3:8b"}}));

    // An OpenAI-compatible endpoint is planned with its fixed window and never asked.
    configure(LlmProvider::OpenAiCompatible, server_.base_url(), "gpt-x");
    EXPECT_EQ(run(ready_model(*state)), budget_for_window(32768));
    EXPECT_EQ(state->llm_config.get().context_tokens, 32768u);
    EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace vantorel::daemon
