#include "vantorel/common/exclusion_rules.hpp"

#include <algorithm>

#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::common {
namespace {

constexpr std::array<std::string_view, 24> kProtectedApplicationIds = {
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

std::size_t index_of(ExclusionKind kind) noexcept {
    return static_cast<std::size_t>(kind);
}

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

std::optional<std::string> application_id(std::string_view text) {
    const auto trimmed = trim_white_space(text);
    if (trimmed.empty() || is_protected_application(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> web_host(std::string_view text) {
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

    std::string lowered = ascii_lowercase(host);
    if (lowered.find('.') == std::string::npos) return std::nullopt;
    return lowered;
}

}  // namespace

std::span<const std::string_view> protected_application_ids() noexcept {
    return kProtectedApplicationIds;
}

bool is_protected_application(std::string_view id) noexcept {
    return std::ranges::any_of(kProtectedApplicationIds, [&](std::string_view protected_id) {
        return equals_ignoring_ascii_case(protected_id, id);
    });
}

std::optional<std::string> ExclusionRules::parse(ExclusionKind kind, std::string_view text) {
    switch (kind) {
        case ExclusionKind::Application:
            return application_id(text);
        case ExclusionKind::WebDomain:
            return web_host(text);
    }
    return std::nullopt;
}

void ExclusionRules::replace(ExclusionKind kind, std::span<const std::string> entries) {
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        if (auto rule = parse(kind, entry)) kept.push_back(std::move(*rule));
    }
    sort_unique(kept);
    rules_[index_of(kind)] = std::move(kept);
}

void ExclusionRules::take_stored(ExclusionKind kind, std::vector<std::string> entries) {
    switch (kind) {
        case ExclusionKind::Application:
            replace(kind, entries);
            return;
        case ExclusionKind::WebDomain:
            rules_[index_of(kind)] = std::move(entries);
            return;
    }
}

const std::vector<std::string>& ExclusionRules::of(ExclusionKind kind) const noexcept {
    return rules_[index_of(kind)];
}

bool ExclusionRules::excludes(ExclusionKind kind, std::string_view subject) const {
    const auto& rules = of(kind);
    switch (kind) {
        case ExclusionKind::Application:
            return is_protected_application(subject) || std::ranges::any_of(rules, [&](const std::string& id) {
                       return equals_ignoring_ascii_case(id, subject);
                   });
        case ExclusionKind::WebDomain: {
            const auto host = web_host(subject);
            if (!host) return false;
            return std::ranges::any_of(rules, [&](const std::string& domain) {
                if (*host == domain) return true;
                return host->size() > domain.size() && host->ends_with(domain) &&
                       (*host)[host->size() - domain.size() - 1] == '.';
            });
        }
    }
    return false;
}

std::vector<std::string> ExclusionRules::excluded_applications() const {
    const auto& rules = of(ExclusionKind::Application);
    std::vector<std::string> list(kProtectedApplicationIds.begin(), kProtectedApplicationIds.end());
    list.insert(list.end(), rules.begin(), rules.end());
    sort_unique(list);
    return list;
}

}  // namespace vantorel::common
