#include "vantorel/protocol/request_framing.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include "request_held_value.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {

RequestLineFramer::RequestLineFramer(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

RequestLineFramer::~RequestLineFramer() { wipe_buffer(); }

void RequestLineFramer::wipe_buffer() noexcept {
    detail::wipe(buffer_);
    scanned_ = 0;
}

void RequestLineFramer::append(std::string_view bytes) {
    if (failed_) return;
    if (buffer_.size() + bytes.size() > buffer_.capacity()) {
        // Grow by hand so that the storage given back is wiped, not just freed.
        std::string grown;
        grown.reserve(std::max(buffer_.capacity() * 2, buffer_.size() + bytes.size()));
        grown.append(buffer_);
        detail::wipe(buffer_);
        buffer_ = std::move(grown);
    }
    buffer_.append(bytes);
}

std::optional<FramedLine> RequestLineFramer::next_line() {
    if (failed_) return std::nullopt;
    const std::size_t feed = buffer_.find('\n', scanned_);
    if (feed == std::string::npos) {
        scanned_ = buffer_.size();
        if (buffer_.size() > max_line_bytes_) {
            failed_ = true;
            wipe_buffer();
            return FramedLine{FramedLine::Kind::TooLong, {}};
        }
        return std::nullopt;
    }
    const std::size_t length = feed > 0 && buffer_[feed - 1] == '\r' ? feed - 1 : feed;
    return take_line(length, feed + 1);
}

std::optional<FramedLine> RequestLineFramer::finish() {
    if (failed_) return std::nullopt;
    if (auto line = next_line()) return line;
    if (failed_ || buffer_.empty()) return std::nullopt;
    return take_line(buffer_.size(), buffer_.size());
}

FramedLine RequestLineFramer::take_line(std::size_t length, std::size_t consumed) {
    if (length > max_line_bytes_) {
        failed_ = true;
        wipe_buffer();
        return FramedLine{FramedLine::Kind::TooLong, {}};
    }
    const std::string_view line(buffer_.data(), length);
    if (!common::is_valid_utf8(line)) {
        failed_ = true;
        wipe_buffer();
        return FramedLine{FramedLine::Kind::InvalidUtf8, {}};
    }
    FramedLine framed{FramedLine::Kind::Line, common::SecureString(line)};
    // Shift the rest down in place and wipe the tail it leaves.
    const std::size_t rest = buffer_.size() - consumed;
    std::memmove(buffer_.data(), buffer_.data() + consumed, rest);
    sodium_memzero(buffer_.data() + rest, buffer_.size() - rest);
    buffer_.resize(rest);
    scanned_ = 0;
    return framed;
}

}  // namespace vantorel::protocol
