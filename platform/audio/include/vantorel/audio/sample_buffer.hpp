// One buffer of captured audio as it leaves the sound server: interleaved 32-bit float samples
// with their rate, channel count and presentation time, and the monotonic clock that both
// presentation times and arrival times are read from. Plain values; safe to move between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::audio {

// Nanoseconds of the system's monotonic uptime clock.
std::uint64_t uptime_ns();

struct AudioSampleBuffer {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    // Media time of the first frame on the uptime clock; consecutive buffers of one stream differ
    // by exactly their frame count (gaps reported by the server included).
    std::int64_t presentation_time_ns = 0;
    // When the buffer's last frame reached the helper, on the uptime clock; 0 when the buffer
    // arrives as it is delivered.
    std::uint64_t arrived_at_ns = 0;
    std::vector<float> samples;  // frame after frame, `channels` values each

    std::size_t frame_count() const { return channels == 0 ? 0 : samples.size() / channels; }
    // A buffer the writers may use: a format, and at least one whole frame.
    bool is_valid() const {
        return sample_rate > 0 && channels > 0 && frame_count() > 0 && samples.size() % channels == 0;
    }
};

}  // namespace vantorel::audio
