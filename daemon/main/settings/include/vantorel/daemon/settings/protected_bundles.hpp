// The applications that are never recorded, and the normal forms of the user's exclusion
// lists (application ids and web domains) as settings keep them.
// Threading: pure functions, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::daemon {

// The 24 protected application ids, in their fixed order.
[[nodiscard]] std::span<const std::string_view> protected_bundle_ids() noexcept;
[[nodiscard]] bool is_protected_bundle_id(std::string_view bundle_id) noexcept;

// Trimmed, without empty and protected entries (ASCII case ignored), sorted by bytes, unique.
[[nodiscard]] std::vector<std::string> normalize_bundle_ids(std::span<const std::string> bundle_ids);

// The lower-case host of a domain or web address; nothing for a blank or single-label name.
[[nodiscard]] std::optional<std::string> normalize_domain(std::string_view text);
[[nodiscard]] std::vector<std::string> normalize_domains(std::span<const std::string> domains);

// Whether a still of the application is never kept: a protected id, or one of the user's,
// equal up to ASCII case (never a prefix or a pattern).
[[nodiscard]] bool is_excluded_bundle_id(std::string_view bundle_id, std::span<const std::string> user_bundle_ids);
// Whether a still of the web address is never kept: its host is one of the excluded domains
// (normalised as normalize_domain does) or a subdomain of one, at any depth.
[[nodiscard]] bool is_excluded_address(std::string_view url, std::span<const std::string> excluded_domains);

// The protected ids followed by the user's, sorted by bytes, unique: what the helper mutes.
[[nodiscard]] std::vector<std::string> audio_exclusion_list(std::span<const std::string> user_bundle_ids);

inline constexpr std::string_view kAutoLanguage = "auto";
[[nodiscard]] inline std::string default_language() {
    return std::string(kAutoLanguage);
}

}  // namespace vantorel::daemon
