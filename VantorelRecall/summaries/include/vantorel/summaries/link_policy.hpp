// The allow-list of addresses a summary or chat view may open: a moment address
// "vantorel://moment/<id>" with an id of ASCII letters, digits and hyphens and nothing after
// it, or an http(s) address. Model-written text decides what links say, so every click goes
// through here and anything else is dropped.
// Threading: pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::summaries {

struct OpenableLink {
    enum class Kind { moment, web };

    Kind kind = Kind::web;
    std::string target;  // the moment id, or the web address as given

    bool operator==(const OpenableLink&) const = default;
};

[[nodiscard]] std::optional<OpenableLink> openableLink(std::string_view address);

}  // namespace vantorel::summaries
