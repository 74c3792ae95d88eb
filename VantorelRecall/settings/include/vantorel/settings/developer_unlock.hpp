// The hidden developer options open when the four letters of the unlock phrase are typed in the
// settings window with pauses of at most 2 s; the key monitor feeds each key press here.
// Threading: a plain value, used on the GUI thread; times are the caller's, in seconds.
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::settings {

struct SettingsDeveloperUnlockSequence {
    static constexpr std::string_view phrase = "quvz";
    static constexpr double maximumPauseSeconds = 2.0;

    int matchedCount = 0;
    std::optional<double> lastInputAt;

    // True exactly when this key press completes the phrase; the progress then starts afresh.
    bool consume(std::string_view characters, double time);
    // Whether a key press of these characters belongs to the phrase (the monitor swallows those).
    [[nodiscard]] static bool isPhraseLetter(std::string_view characters) noexcept;
};

}  // namespace vantorel::settings
