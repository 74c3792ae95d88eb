#include "vantorel/settings/assistant_panels.hpp"

#include <algorithm>

#include "vantorel/common/utf8.hpp"
#include "vantorel/recall_client/settings_records.hpp"
#include "vantorel/recall_client/wire_names.hpp"
#include "vantorel/settings/download_queue.hpp"

namespace vantorel::settings {

using recall_client::LlmEndpointStatus;
using recall_client::LlmProvider;
using recall_client::LlmRemoteModel;
using recall_client::ModelPack;
using recall_client::ModelPackState;

std::array<MenuChoice, 3> providerChoices() noexcept {
    return {{{wire_name(LlmProvider::MlxLocal), recall_client::title(LlmProvider::MlxLocal)},
             {wire_name(LlmProvider::Ollama), recall_client::title(LlmProvider::Ollama)},
             {wire_name(LlmProvider::OpenAiCompatible), recall_client::title(LlmProvider::OpenAiCompatible)}}};
}

std::array<MenuChoice, 2> mlxModelChoices() noexcept {
    return {{{kQwen35MlxPackId, "Recommended \u00b7 Qwen3.5 4B"},
             {kQwen35Mlx9BPackId, "Higher quality \u00b7 Qwen3.5 9B"}}};
}

bool isManagedMlxPack(std::string_view packId) noexcept {
    return packId == kQwen35MlxPackId || packId == kQwen35Mlx9BPackId;
}

std::string_view selectedMlxPackId(std::string_view llmModel) noexcept {
    const auto model = common::trim_white_space(llmModel);
    return model == kQwen35Mlx9BPackId ? kQwen35Mlx9BPackId : kQwen35MlxPackId;
}

PillLabel mlxStatePill(ModelPackState state) noexcept {
    switch (state) {
        case ModelPackState::NotDownloaded:
            return {"Not downloaded", SettingsTone::Warning};
        case ModelPackState::Downloading:
            return {"Downloading", SettingsTone::Neutral};
        case ModelPackState::Verifying:
            return {"Verifying", SettingsTone::Neutral};
        case ModelPackState::Paused:
            return {"Paused", SettingsTone::Neutral};
        case ModelPackState::Ready:
            return {"Ready", SettingsTone::Positive};
        case ModelPackState::InUse:
            return {"Loaded", SettingsTone::Positive};
        case ModelPackState::Failed:
            return {"Failed", SettingsTone::Danger};
        case ModelPackState::Incompatible:
            return {"Incompatible", SettingsTone::Danger};
    }
    return {"Not downloaded", SettingsTone::Warning};
}

std::string_view mlxDownloadLabel(std::string_view packId) noexcept {
    return packId == kQwen35Mlx9BPackId ? "~5.97 GB" : "~3.06 GB";
}

MlxPackButtons mlxPackButtons(const ModelPack& pack, bool queued) noexcept {
    if (queued) return {};
    switch (pack.state) {
        case ModelPackState::Ready:
        case ModelPackState::InUse:
            return {.start = {}, .showFiles = true, .remove = true};
        case ModelPackState::Failed:
            return {.start = "Retry Download", .showFiles = false, .remove = true};
        case ModelPackState::NotDownloaded:
            if (pack.bytes > 0) return {.start = "Resume Download", .showFiles = false, .remove = true};
            return {.start = "Download", .showFiles = false, .remove = false};
        default:
            return {};
    }
}

std::string ollamaStatusText(bool probing, const std::optional<LlmEndpointStatus>& probe) {
    if (probing) return "Looking for Ollama\u2026";
    if (!probe) return "Ollama has not been probed yet.";
    if (probe->reachable) {
        const auto count = probe->models.size();
        return count == 1 ? "Ollama is running \u00b7 1 chat model"
                          : "Ollama is running \u00b7 " + std::to_string(count) + " chat models";
    }
    return probe->error.value_or("Ollama is not reachable on this computer.");
}

std::vector<LlmRemoteModel> ollamaPickerModels(const std::vector<LlmRemoteModel>& listed,
                                               const std::string& draftModel) {
    const bool listedAlready = std::ranges::any_of(listed, [&](const auto& model) { return model.id == draftModel; });
    if (listedAlready || draftModel.empty()) return listed;
    std::vector<LlmRemoteModel> out{LlmRemoteModel{.id = draftModel, .name = draftModel}};
    out.insert(out.end(), listed.begin(), listed.end());
    return out;
}

bool ollamaHasUnsavedChanges(const std::string& draftBaseUrl, const std::string& draftModel,
                             const std::optional<recall_client::AppSettings>& settings,
                             const std::optional<LlmEndpointStatus>& probe) {
    const std::string savedBase = settings ? settings->llm_base_url : std::string();
    const std::string savedModel = settings ? settings->llm_model : std::string();
    return draftBaseUrl != savedBase || draftModel != savedModel || !probe || probe->models.empty();
}

std::optional<std::string_view> providerFootnote(std::optional<LlmProvider> provider) noexcept {
    if (provider == LlmProvider::Ollama) return "Nothing leaves this computer.";
    if (provider == LlmProvider::OpenAiCompatible) return "Any server that speaks OpenAI chat completions.";
    return std::nullopt;
}

SettingsTone packTone(const ModelPack& pack) noexcept {
    if (pack.state == ModelPackState::Failed || pack.state == ModelPackState::Incompatible) return SettingsTone::Danger;
    if (pack.present) return SettingsTone::Positive;
    if (pack.bytes > 0 || pack.required) return SettingsTone::Warning;
    return SettingsTone::Neutral;
}

std::vector<std::string> enqueueablePackIds(const std::optional<recall_client::ModelLibrary>& library,
                                            recall_client::BuildRuntimes runtimes) {
    std::vector<std::string> ids;
    if (!library) return ids;
    for (const auto& pack : library->packs) {
        if (!pack.present && !isQueued(*library, pack.id) && !recall_client::unavailableInThisBuild(pack, runtimes)) {
            ids.push_back(pack.id);
        }
    }
    return ids;
}

}  // namespace vantorel::settings
