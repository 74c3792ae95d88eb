// A small summary of one accessibility snapshot file: the application, window, web address and
// document, the focused element, the selection, the headings and some visible text; with the
// texts derived from it (compact lines, identity key, fallback summary, fingerprint) and all
// readable lines of the snapshot's tree. Private browsing windows lose their web locations.
// Every function is pure, never fails (unreadable input gives empty results) and is safe from
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

struct AccessibilityDigest {
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::optional<std::string> focused_role;
    std::optional<std::string> focused_title;
    // At most 280 characters.
    std::optional<std::string> focused_value;
    std::optional<std::string> selected_text;
    // In tree order.
    std::vector<std::string> headings;
    std::vector<std::string> visible_text;

    bool operator==(const AccessibilityDigest&) const = default;

    // One "name: value" line per present field, joined by line feeds.
    std::string compact_text() const;
    // "bundle|url or document|window": what stays equal while the same place is on screen.
    std::string identity_key() const;
    // "Used {app} on {place}." for a memory without a summary of its own.
    std::string fallback_summary() const;
};

AccessibilityDigest parse_accessibility_digest(std::string_view snapshot_bytes);

// 16 lower-case hexadecimal digits; stored with memories, so the hashed stream never changes.
std::string digest_fingerprint(const AccessibilityDigest& digest);

// Every readable line of the snapshot's tree, in tree order.
std::vector<std::string> accessibility_text_lines(std::string_view snapshot_bytes);

bool looks_like_web_location(std::string_view text);

}  // namespace vantorel::store
