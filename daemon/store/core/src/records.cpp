#include "vantorel/store/core/records.hpp"

namespace vantorel::store {

std::string_view stored_name(AudioTrack track) noexcept {
    return track == AudioTrack::System ? "system" : "microphone";
}

std::optional<AudioTrack> parse_audio_track(std::string_view name) noexcept {
    if (name == "system") return AudioTrack::System;
    if (name == "microphone") return AudioTrack::Microphone;
    return std::nullopt;
}

}  // namespace vantorel::store
