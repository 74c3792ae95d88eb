#include "vantorel/settings/developer_unlock.hpp"

#include "vantorel/common/utf8.hpp"

namespace vantorel::settings {
namespace {

char asciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SettingsDeveloperUnlockSequence::consume(std::string_view characters, double time) {
    if (characters.empty() || common::count_graphemes(characters) != 1) {
        *this = {};
        return false;
    }
    const char c = asciiLower(characters.front());
    if (lastInputAt && time - *lastInputAt > maximumPauseSeconds) matchedCount = 0;
    lastInputAt = time;
    // A single-byte phrase letter only: a multi-byte character never matches.
    const bool single = characters.size() == 1;
    if (single && c == phrase[static_cast<std::size_t>(matchedCount)]) {
        ++matchedCount;
    } else {
        matchedCount = single && c == phrase.front() ? 1 : 0;
    }
    if (matchedCount == static_cast<int>(phrase.size())) {
        *this = {};
        return true;
    }
    return false;
}

bool SettingsDeveloperUnlockSequence::isPhraseLetter(std::string_view characters) noexcept {
    return characters.size() == 1 && phrase.find(asciiLower(characters.front())) != std::string_view::npos;
}

}  // namespace vantorel::settings
