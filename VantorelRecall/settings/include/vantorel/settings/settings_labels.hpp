// The pages of the settings window and the texts of its rows: page titles and the sidebar's list,
// pack subtitles and state pills, job titles and state labels, queue stage symbols.
// Threading: pure functions of their arguments, callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/recall_client/build_runtimes.hpp"
#include "vantorel/recall_client/model_records.hpp"
#include "vantorel/settings/settings_page.hpp"
#include "vantorel/settings/settings_tone.hpp"

namespace vantorel::settings {

inline constexpr std::array<VantorelSettingsPage, 5> kAllSettingsPages{
    VantorelSettingsPage::General, VantorelSettingsPage::Models, VantorelSettingsPage::Advanced,
    VantorelSettingsPage::Developer, VantorelSettingsPage::Diagnostics};

[[nodiscard]] std::string_view title(VantorelSettingsPage page) noexcept;
// The sidebar row's symbol; some pages show a filled variant while selected.
[[nodiscard]] std::string_view symbol(VantorelSettingsPage page, bool selected) noexcept;
// The sidebar's rows: the developer page only while developer options are enabled.
[[nodiscard]] std::vector<VantorelSettingsPage> visiblePages(bool developerOptionsEnabled);
// The page to show when the selected one is no longer listed (developer options switched off).
[[nodiscard]] VantorelSettingsPage shownPage(VantorelSettingsPage selected, bool developerOptionsEnabled);

// The count on the sidebar's AI Models row: required packs not yet complete on disk (one being
// downloaded still counts); 0 without a library.
// Required packs not yet present that this build can run.
[[nodiscard]] int missingRequiredCount(const std::optional<recall_client::ModelLibrary>& library,
                                       recall_client::BuildRuntimes runtimes);

[[nodiscard]] std::string capabilityLabel(std::string_view capability);
// Capability label, size on disk (present packs only) and note, joined by " · ".
[[nodiscard]] std::string packSubtitle(const recall_client::ModelPack& pack);
[[nodiscard]] std::string_view packStatus(const recall_client::ModelPack& pack) noexcept;
// What a pack row offers, so that no state is a dead end: a pack with bytes but no download
// record (a staging folder left behind) resumes, a failed one retries or resumes, and removal is
// offered for ready, partial and failed packs alike unless the queue still holds them (then the
// row cancels instead).
struct PackActions {
    std::string_view start;  // "Download", "Resume" or empty
    bool retry = false;
    bool cancel = false;
    bool remove = false;
    bool operator==(const PackActions&) const = default;
};
[[nodiscard]] PackActions packActions(const recall_client::ModelPack& pack, bool queued) noexcept;
// The pack list's footer button: "Download Missing (N)" while N packs can be fetched, else
// "Nothing to Download" when some pack cannot be had in this build, else "All Packs Installed".
[[nodiscard]] std::string downloadMissingLabel(int enqueueable, bool someUnavailable);
[[nodiscard]] std::string jobTitle(const recall_client::ModelJob& job);
[[nodiscard]] std::string jobStateLabel(std::string_view state);
// The job's pill tone: positive when done, danger when failed, neutral otherwise.
[[nodiscard]] SettingsTone jobStateTone(std::string_view state) noexcept;

}  // namespace vantorel::settings
