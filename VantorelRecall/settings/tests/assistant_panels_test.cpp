#include "vantorel/settings/assistant_panels.hpp"

#include <gtest/gtest.h>

#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::settings {
namespace {

using recall_client::AppSettings;
using recall_client::LlmEndpointStatus;
using recall_client::LlmProvider;
using recall_client::LlmRemoteModel;
using recall_client::ModelLibrary;
using recall_client::ModelPack;
using recall_client::ModelPackState;

ModelPack pack(std::string id, ModelPackState state, bool present, std::uint64_t bytes, bool required) {
    ModelPack p;
    p.id = std::move(id);
    p.state = state;
    p.present = present;
    p.bytes = bytes;
    p.required = required;
    return p;
}

TEST(MlxPanel, TheSelectedPackItsPillAndItsButtons) {
    EXPECT_EQ(selectedMlxPackId("  llm_qwen35_9b_mlx4\n"), kQwen35Mlx9BPackId);
    EXPECT_EQ(selectedMlxPackId("qwen3:4b"), kQwen35MlxPackId);
    EXPECT_EQ(selectedMlxPackId(""), kQwen35MlxPackId);
    EXPECT_EQ(mlxDownloadLabel(kQwen35Mlx9BPackId), "~5.97 GB");
    EXPECT_EQ(mlxDownloadLabel(kQwen35MlxPackId), "~3.06 GB");
    EXPECT_EQ(mlxStatePill(ModelPackState::NotDownloaded), (PillLabel{"Not downloaded", SettingsTone::Warning}));
    EXPECT_EQ(mlxStatePill(ModelPackState::InUse), (PillLabel{"Loaded", SettingsTone::Positive}));
    EXPECT_EQ(mlxStatePill(ModelPackState::Incompatible), (PillLabel{"Incompatible", SettingsTone::Danger}));

    const struct {
        ModelPackState state;
        std::uint64_t bytes;
        bool queued;
        MlxPackButtons buttons;
    } cases[] = {
        {ModelPackState::Ready, 9, false, {.start = {}, .showFiles = true, .remove = true}},
        {ModelPackState::InUse, 9, false, {.start = {}, .showFiles = true, .remove = true}},
        {ModelPackState::Failed, 0, false, {.start = "Retry Download", .showFiles = false, .remove = true}},
        {ModelPackState::Failed, 0, true, {}},
        {ModelPackState::NotDownloaded, 0, false, {.start = "Download", .showFiles = false, .remove = false}},
        // A staging folder with no download record.
        {ModelPackState::NotDownloaded, 5, false, {.start = "Resume Download", .showFiles = false, .remove = true}},
        {ModelPackState::Paused, 5, false, {}},
        {ModelPackState::Incompatible, 9, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mlxPackButtons(pack("m", c.state, false, c.bytes, false), c.queued), c.buttons)
            << static_cast<int>(c.state) << " " << c.bytes << " " << c.queued;
    }
}

// Each menu option names what choosing it sets: a provider by its raw value, a managed MLX pack
// that the panel selects.
TEST(AssistantSourceMenus, EachOptionNamesAProviderOrAManagedPack) {
    for (const auto& choice : providerChoices()) {
        EXPECT_TRUE(recall_client::fromRawValue<LlmProvider>(choice.id).has_value()) << choice.id;
    }
    for (const auto& choice : mlxModelChoices()) {
        EXPECT_TRUE(isManagedMlxPack(choice.id)) << choice.id;
        EXPECT_EQ(selectedMlxPackId(choice.id), choice.id);
    }
}

TEST(OllamaPanel, StatusMenuAndTheSaveButton) {
    const auto probe = [](bool reachable, std::size_t models, std::optional<std::string> error = std::nullopt) {
        LlmEndpointStatus status{.reachable = reachable,
                                 .models = {},
                                 .recommended_model = {},
                                 .error = error,
                                 .default_base_url = "http://127.0.0.1:11434"};
        for (std::size_t i = 0; i < models; ++i)
            status.models.push_back(recall_client::namedRemoteModel("m" + std::to_string(i)));
        return std::optional(status);
    };
    EXPECT_EQ(ollamaStatusText(true, probe(true, 1)), "Looking for Ollama\u2026");
    EXPECT_EQ(ollamaStatusText(false, std::nullopt), "Ollama has not been probed yet.");
    EXPECT_EQ(ollamaStatusText(false, probe(true, 1)), "Ollama is running \u00b7 1 chat model");
    EXPECT_EQ(ollamaStatusText(false, probe(true, 0)), "Ollama is running \u00b7 0 chat models");
    EXPECT_EQ(ollamaStatusText(false, probe(false, 0, "connection refused")), "connection refused");
    EXPECT_EQ(ollamaStatusText(false, probe(false, 0)), "Ollama is not reachable on this computer.");

    const std::vector<LlmRemoteModel> listed{recall_client::namedRemoteModel("qwen3:4b")};
    EXPECT_EQ(ollamaPickerModels(listed, "qwen3:4b"), listed);
    EXPECT_EQ(ollamaPickerModels(listed, ""), listed);
    const auto led = ollamaPickerModels(listed, "saved:latest");
    ASSERT_EQ(led.size(), 2U);
    EXPECT_EQ(led[0].id, "saved:latest");
    EXPECT_EQ(led[0].name, "saved:latest");

    AppSettings saved;
    saved.llm_base_url = "http://127.0.0.1:11434";
    saved.llm_model = "m0";
    EXPECT_FALSE(ollamaHasUnsavedChanges("http://127.0.0.1:11434", "m0", saved, probe(true, 1)));
    EXPECT_TRUE(ollamaHasUnsavedChanges("http://127.0.0.1:11434 ", "m0", saved, probe(true, 1)));
    EXPECT_TRUE(ollamaHasUnsavedChanges("http://127.0.0.1:11434", "m1", saved, probe(true, 1)));
    EXPECT_TRUE(ollamaHasUnsavedChanges("http://127.0.0.1:11434", "m0", saved, std::nullopt));
    EXPECT_TRUE(ollamaHasUnsavedChanges("http://127.0.0.1:11434", "m0", saved, probe(true, 0)));
    EXPECT_FALSE(ollamaHasUnsavedChanges("", "", std::nullopt, probe(true, 1)));

    EXPECT_EQ(providerFootnote(std::nullopt), std::nullopt);
    EXPECT_EQ(providerFootnote(LlmProvider::MlxLocal), std::nullopt);
    EXPECT_EQ(providerFootnote(LlmProvider::OpenAiCompatible), "Any server that speaks OpenAI chat completions.");
}

TEST(ModelPackList, TonesAndTheCountLeftToDownload) {
    EXPECT_EQ(packTone(pack("a", ModelPackState::Failed, true, 1, false)), SettingsTone::Danger);
    EXPECT_EQ(packTone(pack("a", ModelPackState::Ready, true, 1, false)), SettingsTone::Positive);
    EXPECT_EQ(packTone(pack("a", ModelPackState::NotDownloaded, false, 5, false)), SettingsTone::Warning);
    EXPECT_EQ(packTone(pack("a", ModelPackState::NotDownloaded, false, 0, true)), SettingsTone::Warning);
    EXPECT_EQ(packTone(pack("a", ModelPackState::NotDownloaded, false, 0, false)), SettingsTone::Neutral);

    using Ids = std::vector<std::string>;
    const recall_client::BuildRuntimes withWorker{.modelWorker = true};
    EXPECT_EQ(enqueueablePackIds(std::nullopt, withWorker), Ids{});
    ModelLibrary library;
    library.packs = {pack("asr", ModelPackState::NotDownloaded, false, 0, true),
                     pack("embed", ModelPackState::NotDownloaded, false, 0, true),
                     pack("done", ModelPackState::Ready, true, 9, true),
                     pack(std::string(kQwen35MlxPackId), ModelPackState::NotDownloaded, false, 0, false)};
    library.packs[0].capability = "asr";
    library.packs[1].capability = "embedding";
    library.packs[3].capability = "llm_vlm";
    // The local MLX packs have no runtime here; speech and embeddings need the model worker.
    EXPECT_EQ(enqueueablePackIds(library, withWorker), (Ids{"asr", "embed"}));
    EXPECT_EQ(enqueueablePackIds(library, {}), Ids{});
    library.download = recall_client::ModelDownloadProgress{};
    library.download->pack_id = "asr";
    EXPECT_EQ(enqueueablePackIds(library, withWorker), Ids{"embed"});
    EXPECT_EQ(recall_client::unavailableInThisBuild(library.packs[1], {}),
              "Not available in this build: vantorel-model-worker is not part of it");
    EXPECT_EQ(recall_client::unavailableInThisBuild(library.packs[3], withWorker),
              "Not available in this build: local MLX models have no runtime on Linux");
    EXPECT_TRUE(isManagedMlxPack(kQwen35Mlx9BPackId));
    EXPECT_FALSE(isManagedMlxPack("asr"));
}

}  // namespace
}  // namespace vantorel::settings
