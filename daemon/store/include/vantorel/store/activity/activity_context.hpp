// What an accessibility snapshot shows: the application, bundle identifier, window title, web
// address and document, read from the snapshot's header and, where the header is silent, from
// its tree. Private browsing windows lose the web address. Pure; never fails (unreadable input
// gives the empty context); safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::store {

struct ActivityContext {
    std::optional<std::string> application_name;
    std::optional<std::string> bundle_identifier;
    std::optional<std::string> window_title;
    std::optional<std::string> url;
    std::optional<std::string> document;

    bool operator==(const ActivityContext&) const = default;
};

ActivityContext parse_accessibility_context(std::string_view snapshot_bytes);

// The context with the caller's application name and bundle identifier where those are not blank.
ActivityContext merge_activity_context(ActivityContext context, const std::optional<std::string>& application_name,
                                       const std::optional<std::string>& bundle_identifier);

// The document form of a location: trimmed, file paths as "file://" addresses, web addresses
// and blank texts absent.
std::optional<std::string> classify_document(const std::optional<std::string>& text);

}  // namespace vantorel::store
