// What the AI Models page shows of the assistant's source and the model packs: the managed MLX
// packs and their panel's texts, the Ollama panel's status line, model menu and save rule, the
// section footnote, the pack rows' pill tones and the count of packs left to download.
// Threading: pure functions of their arguments, callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/recall_client/settings_records.hpp"
#include "vantorel/settings/settings_menu_option.hpp"
#include "vantorel/settings/settings_tone.hpp"

namespace vantorel::settings {

inline constexpr std::string_view kQwen35MlxPackId = "llm_qwen35_4b_mlx4";
inline constexpr std::string_view kQwen35Mlx9BPackId = "llm_qwen35_9b_mlx4";

// The assistant source picker: one option per provider, by its raw value.
[[nodiscard]] std::array<MenuChoice, 3> providerChoices() noexcept;
// The MLX panel's model menu: the 4B pack recommended, the 9B pack for higher quality.
[[nodiscard]] std::array<MenuChoice, 2> mlxModelChoices() noexcept;

// The two MLX packs live in the MLX panel, never in the pack list.
[[nodiscard]] bool isManagedMlxPack(std::string_view packId) noexcept;
// The saved chat model when it names one of the two (blank-trimmed), else the 4B pack.
[[nodiscard]] std::string_view selectedMlxPackId(std::string_view llmModel) noexcept;

struct PillLabel {
    std::string_view text;
    SettingsTone tone = SettingsTone::Neutral;
    bool operator==(const PillLabel&) const = default;
};
[[nodiscard]] PillLabel mlxStatePill(recall_client::ModelPackState state) noexcept;
[[nodiscard]] std::string_view mlxDownloadLabel(std::string_view packId) noexcept;

// The MLX panel's buttons: none while queued or under way; Show Files and Remove… for a pack on
// disk; after a failure Retry Download, and for a partial pack left behind (bytes but no download
// record) Resume Download, both with Remove… so no state is a dead end; else Download.
struct MlxPackButtons {
    std::string_view start;  // "Download", "Retry Download", "Resume Download" or empty
    bool showFiles = false;
    bool remove = false;
    bool operator==(const MlxPackButtons&) const = default;
};
[[nodiscard]] MlxPackButtons mlxPackButtons(const recall_client::ModelPack& pack, bool queued) noexcept;

[[nodiscard]] std::string ollamaStatusText(bool probing, const std::optional<recall_client::LlmEndpointStatus>& probe);
// The listed models, led by the draft model when the server does not list it.
[[nodiscard]] std::vector<recall_client::LlmRemoteModel> ollamaPickerModels(
    const std::vector<recall_client::LlmRemoteModel>& listed, const std::string& draftModel);
// Exact comparison with what is saved; also true while there is no model list to pick from.
[[nodiscard]] bool ollamaHasUnsavedChanges(const std::string& draftBaseUrl, const std::string& draftModel,
                                           const std::optional<recall_client::AppSettings>& settings,
                                           const std::optional<recall_client::LlmEndpointStatus>& probe);
[[nodiscard]] std::optional<std::string_view> providerFootnote(
    std::optional<recall_client::LlmProvider> provider) noexcept;

// A pack row's pill tone: danger when failed or incompatible, positive when present, warning for
// partial or required packs, neutral otherwise.
[[nodiscard]] SettingsTone packTone(const recall_client::ModelPack& pack) noexcept;
// The packs neither present nor queued that this build can run, in library order; none
// without a library. "Download Missing" asks for these by name.
[[nodiscard]] std::vector<std::string> enqueueablePackIds(const std::optional<recall_client::ModelLibrary>& library,
                                                          recall_client::BuildRuntimes runtimes);

}  // namespace vantorel::settings
