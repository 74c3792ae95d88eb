#include "vantorel/cli/status_sentence.hpp"

#include <optional>

namespace vantorel::cli {
namespace {

std::optional<std::string> text(const nlohmann::json& data, const char* key) {
    const auto member = data.find(key);
    if (member == data.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Why the stills are held while a session runs, from the reason the pause gave.
std::string pausedStills(const std::string& reason) {
    if (reason == "overlay") return " Its stills are held while the Vantorel overlay is open.";
    if (reason.empty()) return " Its stills are held for now.";
    return " Its stills are held for now (" + reason + ").";
}

// Why nothing records, from the reason the stop that ended the last session gave.
std::string stopped(const std::optional<std::string>& reason) {
    const std::string resume =
        " It records again once it is resumed from the tray menu or the overlay, or with "
        "`vantorel record_start`.";
    if (!reason) {
        return "Vantorel is not recording: nothing has started a recording since vantoreld started. The Vantorel "
               "application starts one once its setup is finished and its permissions are granted, unless you paused "
               "it.";
    }
    if (*reason == "lock") {
        return "Vantorel is suspended: the screen is locked. It records again once the screen is unlocked.";
    }
    if (*reason == "sleep") {
        return "Vantorel is suspended: the computer went to sleep. It records again once it wakes.";
    }
    if (*reason == "menu") return "Vantorel is paused: it was paused from the tray menu." + resume;
    // The overlay's pause, and a stop that names no reason.
    if (*reason == "pause")
        return "Vantorel is paused: it was paused from the overlay or with `vantorel record_stop`." + resume;
    return "Vantorel is paused: its recording was stopped (" + *reason + ")." + resume;
}

// A reason as the end of a sentence: one full stop, whether or not it came with its own.
std::string ended(std::string text) {
    if (!text.ends_with('.')) text += '.';
    return text;
}

}  // namespace

std::string statusSentence(const nlohmann::json& data) {
    const auto state = text(data, "recording_state").value_or("");
    const auto error = text(data, "last_error");
    const auto pause = text(data, "capture_pause_reason");
    const std::string held = pause ? pausedStills(*pause) : std::string();
    if (state == "recording") return "Vantorel is recording." + held;
    if (state == "waiting") return "Vantorel is recording and waits for its first still." + held;
    if (state == "stopping") return "Vantorel is stopping its recording.";
    if (state == "failed") {
        const std::string why = error ? *error : "vantoreld gives no reason";
        if (text(data, "active_session_id")) return "Vantorel is recording but stores nothing for now: " + ended(why);
        return "Vantorel is not recording: " + ended(why);
    }
    if (state == "idle") return stopped(text(data, "stop_reason"));
    return "vantoreld reports a recording state this client does not know: `" + state + "`.";
}

}  // namespace vantorel::cli
