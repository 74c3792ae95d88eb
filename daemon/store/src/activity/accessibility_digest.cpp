#include "vantorel/store/activity/accessibility_digest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "activity/snapshot_reading.hpp"
#include "search/unicode_scan.hpp"
#include "vantorel/common/ascii_case.hpp"
#include "vantorel/common/siphash.hpp"

namespace vantorel::store {

namespace {

using detail::clip;
using detail::nonempty;
using Json = nlohmann::json;

constexpr std::size_t kMaxHeadings = 8;
constexpr std::size_t kMaxVisibleTexts = 16;
constexpr std::size_t kVisibleTextCharacters = 80;
constexpr std::size_t kFocusedValueCharacters = 280;
constexpr std::size_t kTextLineCharacters = 500;

struct SnapshotNode {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> value;
    bool focused = false;
    std::vector<SnapshotNode> children;
};

struct SnapshotHeader {
    bool private_browsing = false;
    AccessibilityDigest location;  // only the five location fields
    std::optional<AccessibilityDigest> digest;
    std::optional<SnapshotNode> root;
};

SnapshotNode read_node(const Json& object) {
    SnapshotNode node{
        .role = detail::text_member(object, "role"),
        .subrole = detail::text_member(object, "subrole"),
        .title = detail::text_member(object, "title"),
        .value = detail::text_member(object, "value"),
        .focused = detail::flag_member(object, "focused").value_or(false),
        .children = {},
    };
    for (const Json* child : detail::object_array_member(object, "children"))
        node.children.push_back(read_node(*child));
    return node;
}

void read_locations(const Json& object, AccessibilityDigest& into) {
    into.application_name = detail::text_member(object, "application_name");
    into.bundle_identifier = detail::text_member(object, "bundle_identifier");
    into.window_title = detail::text_member(object, "window_title");
    into.url = detail::text_member(object, "url");
    into.document = detail::text_member(object, "document");
}

AccessibilityDigest read_digest_object(const Json& object) {
    AccessibilityDigest digest;
    read_locations(object, digest);
    digest.focused_role = detail::text_member(object, "focused_role");
    digest.focused_title = detail::text_member(object, "focused_title");
    digest.focused_value = detail::text_member(object, "focused_value");
    digest.selected_text = detail::text_member(object, "selected_text");
    digest.headings = detail::text_array_member(object, "headings");
    digest.visible_text = detail::text_array_member(object, "visible_text");
    return digest;
}

std::optional<SnapshotHeader> read_header(std::string_view bytes) {
    const auto object = detail::read_snapshot_object(bytes);
    if (!object) return std::nullopt;
    try {
        SnapshotHeader header;
        header.private_browsing = detail::flag_member_or(*object, "private_browsing", false);
        read_locations(*object, header.location);
        if (const Json* digest = detail::object_member(*object, "digest")) header.digest = read_digest_object(*digest);
        if (const Json* root = detail::object_member(*object, "root")) header.root = read_node(*root);
        return header;
    } catch (const detail::UnreadableSnapshot&) {
        return std::nullopt;
    }
}

void push_unique(std::vector<std::string>& list, std::string text, std::size_t limit) {
    if (list.size() < limit && std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
}

bool is_visible_text_role(const std::optional<std::string>& role) {
    return role == "AXLink" || role == "AXTextArea" || role == "AXTextField" || role == "AXStaticText";
}

void fill_digest(AccessibilityDigest& digest, const SnapshotNode& node) {
    if (node.focused && !digest.focused_role) {
        digest.focused_role = nonempty(node.role);
        digest.focused_title = nonempty(node.title);
        const auto value = nonempty(node.value);
        digest.focused_value = value ? std::optional(clip(*value, kFocusedValueCharacters)) : std::nullopt;
    }
    if ((node.role == "AXHeading" || node.subrole == "AXHeading") && digest.headings.size() < kMaxHeadings) {
        if (auto heading = nonempty(node.title).or_else([&] { return nonempty(node.value); })) {
            push_unique(digest.headings, std::move(*heading), kMaxHeadings);
        }
    }
    if (is_visible_text_role(node.role)) {
        if (const auto text = nonempty(node.title).or_else([&] { return nonempty(node.value); })) {
            push_unique(digest.visible_text, clip(*text, kVisibleTextCharacters), kMaxVisibleTexts);
        }
    }
    for (const SnapshotNode& child : node.children) {
        if (digest.visible_text.size() >= kMaxVisibleTexts && digest.focused_role) break;
        fill_digest(digest, child);
    }
}

void redact_private_digest_locations(AccessibilityDigest& digest) {
    digest.url.reset();
    const bool focused_on_address_field = digest.focused_role == "AXComboBox" ||
                                          digest.focused_role == "AXSearchField" ||
                                          digest.focused_role == "AXTextField";
    if (focused_on_address_field && digest.focused_value && looks_like_web_location(*digest.focused_value)) {
        digest.focused_value.reset();
    }
    std::erase_if(digest.visible_text, [](const std::string& text) { return looks_like_web_location(text); });
}

// A non-blank header location replaces the digest object's value, which is otherwise kept as written.
void prefer_header_location(std::optional<std::string>& field, const std::optional<std::string>& header_value) {
    if (auto kept = nonempty(header_value)) field = std::move(kept);
}

void collect_text_lines(const SnapshotNode& node, std::vector<std::string>& lines, bool redact) {
    const bool readable_role = node.role == "AXLink" || node.role == "AXHeading" || node.role == "AXTextArea" ||
                               node.role == "AXTextField" || node.role == "AXStaticText";
    if (readable_role) {
        const std::optional<std::string>& text = nonempty(node.value) ? node.value : node.title;
        const bool hidden = redact && node.role == "AXTextField" && text && looks_like_web_location(*text);
        if (text && !hidden) {
            std::string_view rest = *text;
            while (true) {
                const std::size_t end = rest.find('\n');
                std::string_view line = rest.substr(0, end);
                if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
                const std::string_view kept = common::trim_white_space(line);
                if (common::count_scalars(kept) >= 2) lines.push_back(clip(kept, kTextLineCharacters));
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
    }
    for (const SnapshotNode& child : node.children) collect_text_lines(child, lines, redact);
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    return fmt::format("{}", fmt::join(texts, separator));
}

}  // namespace

AccessibilityDigest parse_accessibility_digest(std::string_view snapshot_bytes) {
    auto header = read_header(snapshot_bytes);
    if (!header) return {};
    AccessibilityDigest digest;
    if (header->digest) {
        digest = std::move(*header->digest);
        prefer_header_location(digest.application_name, header->location.application_name);
        prefer_header_location(digest.bundle_identifier, header->location.bundle_identifier);
        prefer_header_location(digest.window_title, header->location.window_title);
        prefer_header_location(digest.url, header->location.url);
        prefer_header_location(digest.document, header->location.document);
        if (digest.focused_value) digest.focused_value = clip(*digest.focused_value, kFocusedValueCharacters);
    } else {
        digest.application_name = nonempty(header->location.application_name);
        digest.bundle_identifier = nonempty(header->location.bundle_identifier);
        digest.window_title = nonempty(header->location.window_title);
        digest.url = nonempty(header->location.url);
        digest.document = nonempty(header->location.document);
        if (header->root) fill_digest(digest, *header->root);
    }
    if (header->private_browsing) redact_private_digest_locations(digest);
    return digest;
}

std::string AccessibilityDigest::compact_text() const {
    std::vector<std::string> lines;
    const auto line = [&](std::string_view name, const std::optional<std::string>& value) {
        if (value) lines.push_back(fmt::format("{}: {}", name, *value));
    };
    line("app", application_name);
    line("window", window_title);
    line("url", url);
    line("document", document);
    if (focused_role || focused_title || focused_value) {
        lines.push_back(fmt::format("focused: {} {} {}", focused_role.value_or("-"), focused_title.value_or("-"),
                                    focused_value.value_or("-")));
    }
    line("selected", selected_text);
    if (!headings.empty()) lines.push_back("headings: " + joined(headings, " \u00b7 "));
    if (!visible_text.empty()) lines.push_back("visible: " + joined(visible_text, " \u00b7 "));
    return joined(lines, "\n");
}

std::string AccessibilityDigest::identity_key() const {
    return fmt::format("{}|{}|{}", bundle_identifier.value_or(""), url ? *url : document.value_or(""),
                       window_title.value_or(""));
}

std::string AccessibilityDigest::fallback_summary() const {
    const std::string application = application_name.value_or("an app");
    if (url || document) return fmt::format("Used {} on {}.", application, url ? *url : *document);
    if (window_title) return fmt::format("Used {} on {}.", application, *window_title);
    return fmt::format("Used {}.", application);
}

std::string digest_fingerprint(const AccessibilityDigest& digest) {
    constexpr std::string_view kEnd = "\xff";
    common::SipHasher13 hasher(0, 0);
    hasher.update(digest.identity_key()).update(kEnd);
    for (const auto* field :
         {&digest.focused_role, &digest.focused_title, &digest.focused_value, &digest.selected_text}) {
        hasher.update_u64_le(field->has_value() ? 1 : 0);
        if (*field) hasher.update(**field).update(kEnd);
    }
    for (const auto* list : {&digest.headings, &digest.visible_text}) {
        hasher.update_u64_le(list->size());
        for (const std::string& text : *list) hasher.update(text).update(kEnd);
    }
    return fmt::format("{:016x}", hasher.finish());
}

std::vector<std::string> accessibility_text_lines(std::string_view snapshot_bytes) {
    std::vector<std::string> lines;
    const auto header = read_header(snapshot_bytes);
    if (header && header->root) collect_text_lines(*header->root, lines, header->private_browsing);
    return lines;
}

bool looks_like_web_location(std::string_view text) {
    const std::string_view kept = common::trim_white_space(text);
    if (kept.empty() || kept.starts_with("file://")) return false;
    if (kept.starts_with('/') && !kept.starts_with("//")) return false;
    const std::string lowered = common::ascii_lowercase(kept);
    if (lowered.starts_with("http://") || lowered.starts_with("https://") || lowered.starts_with("www.")) return true;
    bool has_white_space = false;
    detail::for_each_scalar(kept, [&](char32_t c, std::string_view) { has_white_space |= detail::is_white_space(c); });
    return !has_white_space && kept.find('.') != std::string_view::npos;
}

}  // namespace vantorel::store
