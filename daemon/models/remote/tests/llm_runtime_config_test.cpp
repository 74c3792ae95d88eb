#include <string>

#include <gtest/gtest.h>

#include "vantorel/models/llm_runtime_config.hpp"

namespace vantorel::models {
namespace {

TEST(LlmRuntimeConfig, PackIdBaseUrlAndReadiness) {
    using protocol::LlmProvider;
    const auto config = [](LlmProvider provider, std::string model, std::string url = {}) {
        LlmRuntimeConfig c;
        c.provider = provider;
        c.chat_model = std::move(model);
        c.base_url = std::move(url);
        return c;
    };
    EXPECT_EQ(config(LlmProvider::MlxLocal, "").mlx_pack_id(), "llm_qwen35_4b_mlx4");
    EXPECT_EQ(config(LlmProvider::MlxLocal, " \t").mlx_pack_id(), "llm_qwen35_4b_mlx4");
    EXPECT_EQ(config(LlmProvider::MlxLocal, " llm_qwen35_9b_mlx4 ").mlx_pack_id(), "llm_qwen35_9b_mlx4");
    EXPECT_EQ(config(LlmProvider::MlxLocal, "LLM_QWEN35_9B_MLX4").mlx_pack_id(), std::nullopt);
    EXPECT_EQ(config(LlmProvider::Ollama, "", "  ").resolved_base_url(), "http://127.0.0.1:11434");
    EXPECT_EQ(config(LlmProvider::OpenAiCompatible, "", "  ").resolved_base_url(), "");
    EXPECT_EQ(config(LlmProvider::OpenAiCompatible, "", " https://h.example/v1/// ").resolved_base_url(),
              "https://h.example/v1");
    EXPECT_FALSE(config(LlmProvider::MlxLocal, "anything").is_ready(false));
    EXPECT_TRUE(config(LlmProvider::MlxLocal, "").is_ready(true));
    EXPECT_FALSE(config(LlmProvider::Ollama, " ").is_ready(true));
    EXPECT_TRUE(config(LlmProvider::Ollama, "llama3").is_ready(false));
}

// A copy is how the shared configuration is read; it must keep the key and whether the keyring holds it.
TEST(LlmRuntimeConfig, ACopyKeepsTheKeyAndItsStoredFlag) {
    LlmRuntimeConfig config;
    EXPECT_FALSE(config.has_api_key());
    config.api_key.emplace(" \t ");
    EXPECT_FALSE(config.has_api_key());
    config.api_key.emplace(" sk-1 ");
    config.api_key_unstored = true;
    const LlmRuntimeConfig copy = config;
    EXPECT_TRUE(copy.has_api_key());
    EXPECT_EQ(copy.api_key->view(), " sk-1 ");
    EXPECT_TRUE(copy.api_key_unstored);
}

}  // namespace
}  // namespace vantorel::models
