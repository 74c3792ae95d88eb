// The daemon's refusals that the application and the command-line client tell apart, by their exact texts. A failure
// reaches the socket as its text alone, so the daemon writes these and the application's client
// names them by kind from the same constants (recall_client/daemon_refusal.hpp).
// Threading: constants.
#pragma once

#include <string_view>

namespace vantorel::common {

// What Ask, chat send and the chat stream tell the user when no language model can be used.
inline constexpr std::string_view kNotConfiguredText =
    "The language model is not configured. Open Settings to connect Ollama or an OpenAI-compatible endpoint.";

// What a timeline listing is refused with when its moments pass what one reply can carry; the
// command-line client then asks for the listing in smaller pages.
inline constexpr std::string_view kTimelineTooLongText =
    "the timeline holds more moments than one reply can carry: ask for them a page at a time "
    "(timeline_list with limit and before_ms) or from a later time on (timeline_since with since_ms)";

}  // namespace vantorel::common
