#include "vantorel/daemon/settings/protected_bundles.hpp"

#include <algorithm>
#include <array>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::daemon {
namespace {

using common::trim_white_space;

constexpr std::array<std::string_view, 24> kProtectedBundleIds = {
    "com.1password.1password",
    "com.agilebits.onepassword7",
    "com.apple.Passwords",
    "com.apple.keychainaccess",
    "com.apple.loginwindow",
    "com.bitwarden.desktop",
    "com.callpod.keepermac.lite",
    "com.dashlane.Dashlane",
    "com.keepassium.intune",
    "com.keepassium.ios",
    "com.keepassium.ios.pro",
    "com.keepersecurity.passwordmanager",
    "com.lastpass.LastPass",
    "com.lastpass.lastpassforsafari",
    "app.strongbox.strongbox",
    "app.strongbox.strongbox.mac.pro",
    "app.strongbox.strongbox.pro",
    "com.nordsec.nordpass",
    "com.siber.roboform",
    "com.sibersystems.RoboForm",
    "dev.vantorel.app",
    "in.sinew.Enpass-Desktop",
    "me.proton.pass.electron",
    "org.keepassxc.keepassxc",
};

void sort_unique(std::vector<std::string>& values) {
    std::ranges::sort(values);
    const auto [first, last] = std::ranges::unique(values);
    values.erase(first, last);
}

std::string_view strip(std::string_view text, char c, bool leading) noexcept {
    if (leading) {
        while (text.starts_with(c)) text.remove_prefix(1);
    }
    while (text.ends_with(c)) text.remove_suffix(1);
    return text;
}

}  // namespace

std::span<const std::string_view> protected_bundle_ids() noexcept {
    return kProtectedBundleIds;
}

bool is_protected_bundle_id(std::string_view bundle_id) noexcept {
    return std::ranges::any_of(kProtectedBundleIds,
                               [&](std::string_view id) { return common::equals_ignoring_ascii_case(id, bundle_id); });
}

std::vector<std::string> normalize_bundle_ids(std::span<const std::string> bundle_ids) {
    std::vector<std::string> kept;
    for (const auto& entry : bundle_ids) {
        const auto trimmed = trim_white_space(entry);
        if (trimmed.empty() || is_protected_bundle_id(trimmed)) continue;
        kept.emplace_back(trimmed);
    }
    sort_unique(kept);
    return kept;
}

std::optional<std::string> normalize_domain(std::string_view text) {
    text = strip(trim_white_space(text), '/', true);
    if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        text.remove_prefix(scheme_end + 3);
    }
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        const auto port = authority.substr(colon + 1);
        if (!port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
            host = authority.substr(0, colon);
        }
    }
    host = strip(trim_white_space(host), '.', false);
    if (host.empty()) return std::nullopt;

    std::string lowered = common::ascii_lowercase(host);
    if (lowered.find('.') == std::string::npos) return std::nullopt;
    return lowered;
}

std::vector<std::string> normalize_domains(std::span<const std::string> domains) {
    std::vector<std::string> kept;
    for (const auto& entry : domains) {
        if (auto host = normalize_domain(entry)) kept.push_back(std::move(*host));
    }
    sort_unique(kept);
    return kept;
}

bool is_excluded_bundle_id(std::string_view bundle_id, std::span<const std::string> user_bundle_ids) {
    if (is_protected_bundle_id(bundle_id)) return true;
    return std::ranges::any_of(
        user_bundle_ids, [&](const std::string& id) { return common::equals_ignoring_ascii_case(id, bundle_id); });
}

bool is_excluded_address(std::string_view url, std::span<const std::string> excluded_domains) {
    const auto host = normalize_domain(url);
    if (!host) return false;
    return std::ranges::any_of(excluded_domains, [&](const std::string& domain) {
        if (*host == domain) return true;
        return host->size() > domain.size() && host->ends_with(domain) &&
               (*host)[host->size() - domain.size() - 1] == '.';
    });
}

std::vector<std::string> audio_exclusion_list(std::span<const std::string> user_bundle_ids) {
    std::vector<std::string> list(kProtectedBundleIds.begin(), kProtectedBundleIds.end());
    list.insert(list.end(), user_bundle_ids.begin(), user_bundle_ids.end());
    sort_unique(list);
    return list;
}

}  // namespace vantorel::daemon
