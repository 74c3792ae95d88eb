// Splits the bytes a client sends on the control socket into request lines: a line ends at
// a line feed, one carriage return right before it is dropped, and the last line may end
// with the stream instead. A line that is not valid UTF-8, or that grows past the bound,
// is reported instead of returned; the connection is then closed without a reply.
// Every byte the framer buffered is wiped once it is handed out or dropped, since a line
// may carry the remote-model API key.
// Threading: one framer per connection, used from one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::protocol {

// Generous for chat messages and settings lists, small enough that a client cannot make the
// daemon buffer without end.
inline constexpr std::size_t kMaxRequestLineBytes = 16 * 1024 * 1024;

struct FramedLine {
    enum class Kind {
        // `text` holds the line without its line ending.
        Line,
        // The line is not valid UTF-8.
        InvalidUtf8,
        // The line grew past the framer's bound before it ended.
        TooLong,
    };
    Kind kind = Kind::Line;
    common::SecureString text;
};

// The buffer a framer keeps between lines; a larger one grown for a long line is given back.
inline constexpr std::size_t kKeptBufferBytes = 64 * 1024;

class RequestLineFramer {
public:
    explicit RequestLineFramer(std::size_t max_line_bytes = kMaxRequestLineBytes);
    RequestLineFramer(const RequestLineFramer&) = delete;
    RequestLineFramer& operator=(const RequestLineFramer&) = delete;
    ~RequestLineFramer();

    // Adds bytes read from the socket; call next_line() until it gives nothing after each
    // append, so that the bound is checked as the bytes arrive.
    void append(std::string_view bytes);
    // The next complete line, if the buffered bytes hold one. After InvalidUtf8 or TooLong
    // the framer returns nothing more.
    [[nodiscard]] std::optional<FramedLine> next_line();
    // Bytes the buffer can hold without growing (for tests of its release).
    [[nodiscard]] std::size_t buffered_capacity() const noexcept { return buffer_.capacity(); }
    // Whether bytes of a line not yet handed out are held.
    [[nodiscard]] bool has_pending() const noexcept { return begin_ < buffer_.size(); }
    // Once the client has stopped sending: the unterminated last line, if any bytes remain.
    [[nodiscard]] std::optional<FramedLine> finish();

private:
    // Hands out buffer_[begin_, end) and moves on to next_begin.
    [[nodiscard]] FramedLine take_line(std::size_t end, std::size_t next_begin);
    [[nodiscard]] FramedLine fail(FramedLine::Kind kind);
    // Gives back the storage a long line grew once the bytes still held fit in a small buffer.
    void release_grown_buffer();
    void wipe_buffer() noexcept;

    std::size_t max_line_bytes_;
    // Bytes received; those before begin_ were handed out and are already zero.
    std::string buffer_;
    std::size_t begin_ = 0;
    // How far buffer_ has been searched for a line feed.
    std::size_t scanned_ = 0;
    bool failed_ = false;
};

}  // namespace vantorel::protocol
