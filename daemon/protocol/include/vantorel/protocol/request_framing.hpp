// Splits the bytes a client sends on the control socket into request lines: a line ends at
// a line feed, one carriage return right before it is dropped, and the last line may end
// with the stream instead. A line that is not valid UTF-8, or that grows past the bound,
// is reported instead of returned; the connection is then closed without a reply.
// Every byte the framer buffered is wiped once it is handed out or dropped, since a line
// may carry the remote-model API key.
// A framer given a RequestLineBudget takes from it what a line longer than its kept buffer
// costs; a line the budget cannot hold is reported instead of read on.
// Threading: one framer per connection, used from one thread at a time; one budget is shared
// by every connection's framer, from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::protocol {

// Generous for chat messages and settings lists, small enough that a client cannot make the
// daemon buffer without end.
inline constexpr std::size_t kMaxRequestLineBytes = 16 * 1024 * 1024;

// The memory that the request lines being read on every connection may hold at once, beyond
// each framer's kept buffer. A line is charged three times its buffer: the buffer, the line
// handed out and the values decoded from it.
class RequestLineBudget {
public:
    // Bytes of the budget held by one framer or one line; given back when it is destroyed.
    class Share {
    public:
        // A share of no budget: it holds nothing and any size fits.
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

        // Makes the share `bytes` large; false, and the share unchanged, when the budget
        // does not have the rest.
        [[nodiscard]] bool resize(std::size_t bytes) noexcept;
        [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

    private:
        friend class RequestLineBudget;
        explicit Share(RequestLineBudget* budget) noexcept : budget_(budget) {}

        RequestLineBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    explicit RequestLineBudget(std::size_t bytes) noexcept : limit_(bytes) {}
    RequestLineBudget(const RequestLineBudget&) = delete;
    RequestLineBudget& operator=(const RequestLineBudget&) = delete;

    // An empty share of this budget, which must outlive it.
    [[nodiscard]] Share share() noexcept { return Share(this); }
    [[nodiscard]] std::size_t limit() const noexcept { return limit_; }
    [[nodiscard]] std::size_t in_use() const noexcept { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

struct FramedLine {
    enum class Kind {
        // `text` holds the line without its line ending.
        Line,
        // The line is not valid UTF-8.
        InvalidUtf8,
        // The line grew past the framer's bound before it ended.
        TooLong,
        // The line grew past what the framer's budget had left before it ended.
        OverBudget,
    };
    Kind kind = Kind::Line;
    common::SecureString text;
    // What the line and the values decoded from it hold of the budget; kept until the request
    // is answered.
    RequestLineBudget::Share share;
};

// The buffer a framer keeps between lines; a larger one grown for a long line is given back.
inline constexpr std::size_t kKeptBufferBytes = 64 * 1024;

class RequestLineFramer {
public:
    // `budget`, when given, outlives the framer.
    explicit RequestLineFramer(std::size_t max_line_bytes = kMaxRequestLineBytes, RequestLineBudget* budget = nullptr);
    RequestLineFramer(const RequestLineFramer&) = delete;
    RequestLineFramer& operator=(const RequestLineFramer&) = delete;
    ~RequestLineFramer();

    // Adds bytes read from the socket; call next_line() until it gives nothing after each
    // append, so that the bound is checked as the bytes arrive.
    void append(std::string_view bytes);
    // The next complete line, if the buffered bytes hold one. After a line that is not Line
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
    // Gives back the storage a long line grew once the bytes still held fit in a small buffer;
    // the budget that storage held goes to `line`, which still holds the line's copy.
    void release_grown_buffer(FramedLine& line);
    void wipe_buffer() noexcept;

    // Takes what a buffer of `capacity` bytes costs from the budget; false when it has not.
    [[nodiscard]] bool charge_for(std::size_t capacity) noexcept;

    std::size_t max_line_bytes_;
    RequestLineBudget* budget_;
    // What the buffer holds of the budget.
    RequestLineBudget::Share charge_;
    // Bytes received; those before begin_ were handed out and are already zero.
    std::string buffer_;
    std::size_t begin_ = 0;
    // How far buffer_ has been searched for a line feed.
    std::size_t scanned_ = 0;
    bool failed_ = false;
    // An append found no budget for the line it was adding to.
    bool over_budget_ = false;
};

}  // namespace vantorel::protocol
