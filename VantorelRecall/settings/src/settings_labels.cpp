#include "vantorel/settings/settings_labels.hpp"

#include <algorithm>

#include "vantorel/common/byte_count.hpp"

namespace vantorel::settings {

using recall_client::ModelPackState;

std::string_view title(VantorelSettingsPage page) noexcept {
    switch (page) {
        case VantorelSettingsPage::General:
            return "General";
        case VantorelSettingsPage::Models:
            return "AI Models";
        case VantorelSettingsPage::Advanced:
            return "Advanced";
        case VantorelSettingsPage::Developer:
            return "Developer Options";
        case VantorelSettingsPage::Diagnostics:
            return "Diagnostics";
    }
    return "General";
}

std::string_view symbol(VantorelSettingsPage page, bool selected) noexcept {
    switch (page) {
        case VantorelSettingsPage::General:
            return "slider.horizontal.3";
        case VantorelSettingsPage::Models:
            return selected ? "cpu.fill" : "cpu";
        case VantorelSettingsPage::Advanced:
            return selected ? "wrench.and.screwdriver.fill" : "wrench.and.screwdriver";
        case VantorelSettingsPage::Developer:
            return selected ? "hammer.fill" : "hammer";
        case VantorelSettingsPage::Diagnostics:
            return "stethoscope";
    }
    return "slider.horizontal.3";
}

std::vector<VantorelSettingsPage> visiblePages(bool developerOptionsEnabled) {
    std::vector<VantorelSettingsPage> pages;
    for (const auto page : kAllSettingsPages) {
        if (page == VantorelSettingsPage::Developer && !developerOptionsEnabled) continue;
        pages.push_back(page);
    }
    return pages;
}

VantorelSettingsPage shownPage(VantorelSettingsPage selected, bool developerOptionsEnabled) {
    // The developer switch lives on Advanced, so turning it off there leaves the user where it is.
    if (selected == VantorelSettingsPage::Developer && !developerOptionsEnabled) return VantorelSettingsPage::Advanced;
    return selected;
}

int missingRequiredCount(const std::optional<recall_client::ModelLibrary>& library,
                         recall_client::BuildRuntimes runtimes) {
    if (!library) return 0;
    return static_cast<int>(std::ranges::count_if(library->packs, [&](const auto& pack) {
        return pack.required && !pack.present && !recall_client::unavailableInThisBuild(pack, runtimes);
    }));
}

std::string capabilityLabel(std::string_view capability) {
    if (capability == "asr") return "Transcription";
    if (capability == "embedding") return "Search embeddings";
    // The catalogue names its assistant packs "llm_vlm" (text and vision).
    if (capability == "llm" || capability == "llm_vlm") return "Assistant";
    std::string out(capability);
    bool wordStart = true;
    for (auto& c : out) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (c >= 'a' && c <= 'z' && wordStart)
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && !wordStart)
            c = static_cast<char>(c - 'A' + 'a');
        wordStart = space;
    }
    return out;
}

std::string packSubtitle(const recall_client::ModelPack& pack) {
    std::vector<std::string> parts{capabilityLabel(pack.capability)};
    if (pack.present) parts.push_back(common::format_byte_count(pack.bytes));
    if (pack.note) parts.push_back(*pack.note);
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += part;
    }
    return out;
}

std::string_view packStatus(const recall_client::ModelPack& pack) noexcept {
    switch (pack.state) {
        case ModelPackState::Verifying:
            return "Verifying";
        case ModelPackState::Paused:
            return "Paused";
        case ModelPackState::InUse:
            return "Loaded";
        case ModelPackState::Failed:
            return "Failed";
        case ModelPackState::Incompatible:
            return "Incompatible";
        default:
            break;
    }
    if (pack.present) return "Ready";
    if (pack.bytes > 0) return "Incomplete";
    return pack.required ? "Needed" : "Optional";
}

PackActions packActions(const recall_client::ModelPack& pack, bool queued) noexcept {
    const bool failed = pack.state == ModelPackState::Failed;
    if (queued) return {.start = {}, .retry = failed, .cancel = true, .remove = false};
    const bool partial = !pack.present && pack.bytes > 0;
    PackActions actions{.start = {}, .retry = false, .cancel = false, .remove = pack.present || partial || failed};
    if (!pack.present) actions.start = partial || failed ? "Resume" : "Download";
    return actions;
}

std::string jobTitle(const recall_client::ModelJob& job) {
    if (job.capability == "asr") return "Qwen3 ASR";
    if (job.capability == "ocr") return "OCR";
    if (job.capability == "embedding") return "Embeddings";
    if (job.capability == "llm") return "Assistant";
    return job.capability;
}

std::string jobStateLabel(std::string_view state) {
    if (state == "done") return "OK";
    if (state == "failed") return "Failed";
    if (state == "running") return "Running";
    if (state == "pending") return "Queued";
    if (state == "cancelled") return "Cancelled";
    return std::string(state);
}

SettingsTone jobStateTone(std::string_view state) noexcept {
    if (state == "done") return SettingsTone::Positive;
    if (state == "failed") return SettingsTone::Danger;
    return SettingsTone::Neutral;
}

std::string downloadMissingLabel(int enqueueable, bool someUnavailable) {
    if (enqueueable > 0) return "Download Missing (" + std::to_string(enqueueable) + ")";
    return someUnavailable ? "Nothing to Download" : "All Packs Installed";
}

}  // namespace vantorel::settings
