#include "vantorel/store/core/records.hpp"

namespace vantorel::store {

std::string_view stored_name(AudioTrack track) noexcept {
    return track == AudioTrack::System ? "system" : "microphone";
}

}  // namespace vantorel::store
