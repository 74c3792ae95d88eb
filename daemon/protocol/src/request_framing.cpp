#include "vantorel/protocol/request_framing.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sodium.h>

#include "request_held_value.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::protocol {

RequestLineBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

RequestLineBudget::Share& RequestLineBudget::Share::operator=(Share&& other) noexcept {
    if (this == &other) return *this;
    (void)resize(0);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    return *this;
}

RequestLineBudget::Share::~Share() {
    (void)resize(0);
}

bool RequestLineBudget::Share::resize(std::size_t bytes) noexcept {
    if (budget_ == nullptr) return true;
    if (bytes <= bytes_) {
        budget_->used_.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
        bytes_ = bytes;
        return true;
    }
    const std::size_t more = bytes - bytes_;
    std::size_t used = budget_->used_.load(std::memory_order_relaxed);
    do {
        if (used > budget_->limit_ || budget_->limit_ - used < more) return false;
    } while (!budget_->used_.compare_exchange_weak(used, used + more, std::memory_order_relaxed));
    bytes_ = bytes;
    return true;
}

namespace {

// A buffer within the kept size costs nothing; a larger one its bytes, the line copied out of
// it and the values decoded from that.
constexpr std::size_t kChargedCopies = 3;

}  // namespace

RequestLineFramer::RequestLineFramer(std::size_t max_line_bytes, RequestLineBudget* budget)
    : max_line_bytes_(max_line_bytes),
      budget_(budget),
      charge_(budget != nullptr ? budget->share() : RequestLineBudget::Share{}) {}

RequestLineFramer::~RequestLineFramer() {
    wipe_buffer();
}

void RequestLineFramer::wipe_buffer() noexcept {
    detail::wipe(buffer_);
    begin_ = 0;
    scanned_ = 0;
}

bool RequestLineFramer::charge_for(std::size_t capacity) noexcept {
    return charge_.resize(capacity > kKeptBufferBytes ? kChargedCopies * capacity : 0);
}

void RequestLineFramer::append(std::string_view bytes) {
    if (failed_ || over_budget_) return;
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
        // Grow by hand so that the storage given back is wiped, not just freed. A line may
        // grow to its bound and a read past it, where it is refused, and no further.
        const std::size_t needed = buffer_.size() + bytes.size();
        const std::size_t capacity =
            std::max(needed, std::min(buffer_.capacity() * 2, max_line_bytes_ + kKeptBufferBytes));
        if (!charge_for(capacity)) {
            over_budget_ = true;
            return;
        }
        std::string grown;
        grown.reserve(capacity);
        grown.append(buffer_);
        detail::wipe(buffer_);
        buffer_ = std::move(grown);
    }
    buffer_.append(bytes);
}

std::optional<FramedLine> RequestLineFramer::next_line() {
    if (failed_) return std::nullopt;
    if (over_budget_) return fail(FramedLine::Kind::OverBudget);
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

void RequestLineFramer::release_grown_buffer(FramedLine& line) {
    const std::size_t rest = buffer_.size() - begin_;
    if (buffer_.capacity() <= kKeptBufferBytes || rest > kKeptBufferBytes / 2) return;
    line.share = std::move(charge_);
    charge_ = budget_ != nullptr ? budget_->share() : RequestLineBudget::Share{};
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
    std::string().swap(buffer_);
    (void)charge_.resize(0);
    return FramedLine{kind, {}, {}};
}

FramedLine RequestLineFramer::take_line(std::size_t end, std::size_t next_begin) {
    const std::string_view line(buffer_.data() + begin_, end - begin_);
    if (line.size() > max_line_bytes_) return fail(FramedLine::Kind::TooLong);
    if (!common::is_valid_utf8(line)) return fail(FramedLine::Kind::InvalidUtf8);
    FramedLine framed{FramedLine::Kind::Line, common::SecureString(line), {}};
    sodium_memzero(buffer_.data() + begin_, next_begin - begin_);
    begin_ = next_begin;
    scanned_ = next_begin;
    release_grown_buffer(framed);
    return framed;
}

}  // namespace vantorel::protocol
