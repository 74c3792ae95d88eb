#include "vantorel/protocol/request_framing.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include "request_held_value.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {

RequestLineFramer::RequestLineFramer(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

RequestLineFramer::~RequestLineFramer() {
    wipe_buffer();
}

void RequestLineFramer::wipe_buffer() noexcept {
    detail::wipe(buffer_);
    begin_ = 0;
    scanned_ = 0;
}

void RequestLineFramer::append(std::string_view bytes) {
    if (failed_) return;
    // Lines handed out since the last append were wiped where they stood; move the rest to
    // the front once per append, so that many short lines cost no more than one long one.
    if (begin_ > 0) {
        const std::size_t rest = buffer_.size() - begin_;
        std::memmove(buffer_.data(), buffer_.data() + begin_, rest);
        sodium_memzero(buffer_.data() + rest, buffer_.size() - rest);
        buffer_.resize(rest);
        scanned_ -= begin_;
        begin_ = 0;
    }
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
        if (buffer_.size() - begin_ > max_line_bytes_) return fail(FramedLine::Kind::TooLong);
        return std::nullopt;
    }
    const std::size_t end = feed > begin_ && buffer_[feed - 1] == '\r' ? feed - 1 : feed;
    return take_line(end, feed + 1);
}

std::optional<FramedLine> RequestLineFramer::finish() {
    if (failed_) return std::nullopt;
    if (auto line = next_line()) return line;
    if (failed_ || begin_ == buffer_.size()) return std::nullopt;
    return take_line(buffer_.size(), buffer_.size());
}

void RequestLineFramer::release_grown_buffer() {
    const std::size_t rest = buffer_.size() - begin_;
    if (buffer_.capacity() <= kKeptBufferBytes || rest > kKeptBufferBytes / 2) return;
    // A large line grew the buffer; a connection that goes on with short lines should not keep it.
    std::string smaller;
    smaller.reserve(kKeptBufferBytes);
    smaller.append(buffer_, begin_, rest);
    detail::wipe(buffer_);
    buffer_ = std::move(smaller);
    scanned_ -= begin_;
    begin_ = 0;
}

FramedLine RequestLineFramer::fail(FramedLine::Kind kind) {
    failed_ = true;
    wipe_buffer();
    return FramedLine{kind, {}};
}

FramedLine RequestLineFramer::take_line(std::size_t end, std::size_t next_begin) {
    const std::string_view line(buffer_.data() + begin_, end - begin_);
    if (line.size() > max_line_bytes_) return fail(FramedLine::Kind::TooLong);
    if (!common::is_valid_utf8(line)) return fail(FramedLine::Kind::InvalidUtf8);
    FramedLine framed{FramedLine::Kind::Line, common::SecureString(line)};
    sodium_memzero(buffer_.data() + begin_, next_begin - begin_);
    begin_ = next_begin;
    scanned_ = next_begin;
    release_grown_buffer();
    return framed;
}

}  // namespace vantorel::protocol
