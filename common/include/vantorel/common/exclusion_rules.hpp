// What is never recorded: the user's exclusion rules, one list a kind, and the protected
// applications (password managers, the system's credential windows, Vantorel itself) that are
// excluded whatever the rules say. Each kind says how a rule is read, what it matches and where
// it is stored; a rule's text is its normal form, which is what is stored, sent and shown.
// - Application: an application id, trimmed; it matches that id up to ASCII case, never a
//   prefix or a pattern. A protected id is no rule (it is excluded already).
// - WebDomain: the lower-case host of a domain or web address, with a dot in it; it matches
//   that host and every subdomain of it, at any depth.
// The daemon keeps and matches the rules; the application reads a typed rule the same way.
// Threading: plain value; the free functions are pure. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::common {

enum class ExclusionKind : std::uint8_t { Application, WebDomain };
inline constexpr std::array<ExclusionKind, 2> kExclusionKinds = {ExclusionKind::Application, ExclusionKind::WebDomain};

// The key of a kind's list in the settings file and on the control socket:
// "excluded_bundle_ids", "excluded_domains". Each is a literal, so its data() ends in a null.
[[nodiscard]] constexpr std::string_view stored_key(ExclusionKind kind) noexcept {
    switch (kind) {
        case ExclusionKind::Application:
            return "excluded_bundle_ids";
        case ExclusionKind::WebDomain:
            return "excluded_domains";
    }
    return {};
}

// The 24 protected application ids, in their fixed order.
[[nodiscard]] std::span<const std::string_view> protected_application_ids() noexcept;
[[nodiscard]] bool is_protected_application(std::string_view id) noexcept;

class ExclusionRules {
public:
    // The rule a text names, in its normal form; nothing for a text that names none of the kind
    // (blank, a protected application, a single-label host).
    [[nodiscard]] static std::optional<std::string> parse(ExclusionKind kind, std::string_view text);

    // Replaces the kind's rules with the ones `entries` name, sorted by bytes, each once.
    void replace(ExclusionKind kind, std::span<const std::string> entries);
    // Takes the kind's list as the settings file holds it: web domains as they were written,
    // application ids read again (a protected id an older build stored is dropped).
    void take_stored(ExclusionKind kind, std::vector<std::string> entries);
    // The kind's rules, as stored and sent.
    [[nodiscard]] const std::vector<std::string>& of(ExclusionKind kind) const noexcept;

    // Whether a still of `subject` (an application id, a web address) is never kept.
    [[nodiscard]] bool excludes(ExclusionKind kind, std::string_view subject) const;
    // Every application that is never recorded: the protected ids and the rules', sorted by
    // bytes, each once (what the capture helper mutes).
    [[nodiscard]] std::vector<std::string> excluded_applications() const;

    bool operator==(const ExclusionRules&) const = default;

private:
    std::array<std::vector<std::string>, kExclusionKinds.size()> rules_;
};

// What a settings update does to the rules: the lists it replaces kinds' rules with, as they were
// given; a kind without one keeps its rules.
class ExclusionChanges {
public:
    void set(ExclusionKind kind, std::vector<std::string> entries) {
        lists_[static_cast<std::size_t>(kind)] = std::move(entries);
    }
    [[nodiscard]] const std::optional<std::vector<std::string>>& of(ExclusionKind kind) const noexcept {
        return lists_[static_cast<std::size_t>(kind)];
    }

    bool operator==(const ExclusionChanges&) const = default;

private:
    std::array<std::optional<std::vector<std::string>>, kExclusionKinds.size()> lists_;
};

}  // namespace vantorel::common
