#include "vantorel/recall_client/line_transport.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "envelope.hpp"
#include "socket_io.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::recall_client {
namespace UnixLineTransport {
namespace {

using Clock = std::chrono::steady_clock;
using detail::system_failure;

struct LineAndLeftover {
    std::string line;
    std::string leftover;
};

DaemonClientError quitting() {
    return DaemonClientError::connection("the application is quitting");
}

DaemonClientError silent_for(double seconds) {
    return DaemonClientError::connection(fmt::format("daemon did not respond within {:g}s", seconds));
}

Clock::time_point deadline_after(double seconds) {
    return common::steady_now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits until `descriptor` is readable, hung up or failed; false once `deadline` has passed.
ClientResult<bool> readable_before(int descriptor, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - common::steady_now());
        if (left.count() <= 0) return false;
        pollfd entry{.fd = descriptor, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno != EINTR) return std::unexpected(system_failure("poll", errno));
        if (ready > 0) return true;
    }
}

// Whether bytes that came before the connection failed could be the start of a reply line; if
// not, the daemon answered something other than the protocol.
bool may_begin_a_reply(std::string_view bytes) {
    const auto first = bytes.find_first_not_of(" \t\r");
    return first == std::string_view::npos || bytes[first] == '{';
}

}  // namespace

// One connection and its deadline, in its ExchangesInFlight while it lives; the descriptor is
// closed on every way out.
class Exchange {
public:
    Exchange(ExchangesInFlight& inFlight, int descriptor, double timeoutSeconds);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange();

    ClientResult<void> connect_and_send(const std::string& path, std::string_view payload);
    // Whether connect_and_send failed as the daemon closed its end before the whole request
    // was written; what it wrote first may still be read.
    [[nodiscard]] bool closed_while_writing() const noexcept { return closed_while_writing_; }
    ClientResult<LineAndLeftover> read_line(std::size_t max_line_bytes);
    ClientResult<common::SecureBuffer> read_exact(std::int64_t count, std::string_view prefix);

    // Ends the waits of this exchange at once; called with its set's lock held.
    void abandon() noexcept {
        abandoned_ = true;
        ::shutdown(descriptor_, SHUT_RDWR);
    }

private:
    // Waits until the socket is ready for `events`, the deadline passes or the exchange is abandoned.
    ClientResult<void> wait_for(short events);
    // What a failed system call reports, unless the exchange was abandoned.
    [[nodiscard]] DaemonClientError failure(std::string_view what, int error_number) const {
        return abandoned_ ? quitting() : system_failure(what, error_number);
    }

    ExchangesInFlight& inFlight_;
    int descriptor_;
    double seconds_;
    Clock::time_point deadline_;
    std::atomic<bool> abandoned_{false};
    bool closed_while_writing_ = false;
};

Exchange::Exchange(ExchangesInFlight& inFlight, int descriptor, double timeoutSeconds)
    : inFlight_(inFlight), descriptor_(descriptor), seconds_(timeoutSeconds) {
    const common::LockGuard lock(inFlight_.lock_);
    if (inFlight_.quitting_) seconds_ = std::min(seconds_, kQuittingTimeoutSeconds);
    deadline_ = deadline_after(seconds_);
    inFlight_.exchanges_.push_back(this);
}

Exchange::~Exchange() {
    {
        const common::LockGuard lock(inFlight_.lock_);
        std::erase(inFlight_.exchanges_, this);
    }
    ::close(descriptor_);
}

ClientResult<void> Exchange::wait_for(short events) {
    for (;;) {
        if (abandoned_) return std::unexpected(quitting());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - common::steady_now());
        if (left.count() <= 0) return std::unexpected(silent_for(seconds_));
        pollfd entry{.fd = descriptor_, .events = events, .revents = 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno != EINTR) return std::unexpected(failure("poll", errno));
        if (abandoned_) return std::unexpected(quitting());
        // Readiness, a hang-up or an error: the call that follows says which.
        if (ready > 0) return {};
    }
}

ClientResult<void> Exchange::connect_and_send(const std::string& path, std::string_view payload) {
    // A daemon that does not accept holds a connect until the send time-out.
    if (auto applied = detail::apply_send_timeout(descriptor_, seconds_); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    if (auto connected = detail::connect_to_daemon(descriptor_, path); !connected) {
        if (abandoned_) return std::unexpected(quitting());
        return std::unexpected(std::move(connected.error()));
    }
    while (!payload.empty()) {
        if (auto ready = wait_for(POLLOUT); !ready) return ready;
        const ssize_t count = ::send(descriptor_, payload.data(), payload.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count < 0) {
            closed_while_writing_ = errno == EPIPE || errno == ECONNRESET;
            return std::unexpected(failure("write", errno));
        }
        payload.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

ClientResult<LineAndLeftover> Exchange::read_line(std::size_t max_line_bytes) {
    LineAndLeftover result;
    result.line.reserve(256);
    std::vector<char> chunk(kReadChunkBytes);
    for (;;) {
        if (auto ready = wait_for(POLLIN); !ready) return std::unexpected(std::move(ready.error()));
        const ssize_t count = ::read(descriptor_, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            if (abandoned_) return std::unexpected(quitting());
            if (!may_begin_a_reply(result.line)) return std::unexpected(DaemonClientError::invalidResponse());
            // Bytes read before the failure are not a whole reply.
            return std::unexpected(system_failure("read", errno, DaemonClientError::Step::awaitingReply));
        }
        if (count == 0) break;
        const auto end = chunk.begin() + count;
        const auto newline = std::find(chunk.begin(), end, '\n');
        const auto taken = static_cast<std::size_t>(newline - chunk.begin());
        if (result.line.size() + taken > max_line_bytes) {
            return std::unexpected(DaemonClientError::replyTooLong(max_line_bytes));
        }
        // Grown to the bound at most, never past it.
        if (result.line.size() + taken > result.line.capacity()) {
            result.line.reserve(
                std::min(std::max(result.line.capacity() * 2, result.line.size() + taken), max_line_bytes));
        }
        result.line.append(chunk.begin(), newline);
        if (newline != end) {
            result.leftover.assign(newline + 1, end);
            return result;
        }
    }
    if (abandoned_) return std::unexpected(quitting());
    if (result.line.empty()) {
        return std::unexpected(DaemonClientError::connection("empty response", DaemonClientError::Step::awaitingReply));
    }
    return result;
}

ClientResult<common::SecureBuffer> Exchange::read_exact(std::int64_t count, std::string_view prefix) {
    if (count < static_cast<std::int64_t>(prefix.size())) return std::unexpected(DaemonClientError::invalidResponse());
    // Filled whole below, or dropped.
    auto body = common::SecureBuffer::for_overwrite(static_cast<std::size_t>(count));
    std::copy(prefix.begin(), prefix.end(), body.data());
    std::size_t held = prefix.size();
    while (held < body.size()) {
        if (auto ready = wait_for(POLLIN); !ready) {
            if (abandoned_) return std::unexpected(std::move(ready.error()));
            return std::unexpected(DaemonClientError::connection("artifact body ended early"));
        }
        const ssize_t read = ::read(descriptor_, body.data() + held, body.size() - held);
        if (read < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (abandoned_) return std::unexpected(quitting());
        if (read <= 0) return std::unexpected(DaemonClientError::connection("artifact body ended early"));
        held += static_cast<std::size_t>(read);
    }
    return body;
}

namespace {

ClientResult<LineAndLeftover> request_line(Exchange& exchange, const std::string& path, std::string_view payload,
                                           std::size_t max_line_bytes) {
    auto sent = exchange.connect_and_send(path, payload);
    if (!sent) {
        // A daemon may answer and close before it has read the whole request (one it refuses
        // as too long, say); its answer says more than the broken write.
        if (!exchange.closed_while_writing()) return std::unexpected(std::move(sent.error()));
        auto answer = exchange.read_line(max_line_bytes);
        if (!answer) return std::unexpected(std::move(sent.error()));
        return answer;
    }
    return exchange.read_line(max_line_bytes);
}

}  // namespace

ClientResult<std::string> exchange(ExchangesInFlight& inFlight, const std::string& path, std::string_view payload,
                                   double receiveTimeoutSeconds, std::size_t maxLineBytes) {
    auto descriptor = detail::open_socket();
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    Exchange exchange(inFlight, *descriptor, receiveTimeoutSeconds);
    auto reply = request_line(exchange, path, payload, maxLineBytes);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->line);
}

ClientResult<ArtifactPayload> exchangeArtifact(ExchangesInFlight& inFlight, const std::string& path,
                                               std::string_view payload, double receiveTimeoutSeconds) {
    auto descriptor = detail::open_socket();
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    Exchange exchange(inFlight, *descriptor, receiveTimeoutSeconds);
    auto reply = request_line(exchange, path, payload, kMaxReplyLineBytes);
    if (!reply) return std::unexpected(std::move(reply.error()));

    auto envelope = detail::decode_envelope(reply->line);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    auto data = detail::accepted_data(std::move(*envelope));
    if (!data) return std::unexpected(std::move(data.error()));
    if (!*data) return std::unexpected(DaemonClientError::missingData());
    if (!(*data)->is_object()) return std::unexpected(DaemonClientError::invalidResponse());
    auto meta = decodeRecord<ArtifactMeta>(**data);
    if (!meta) return std::unexpected(std::move(meta.error()));
    if (meta->byte_length < 0 || meta->byte_length > kMaxArtifactBodyBytes) {
        return std::unexpected(DaemonClientError::invalidResponse());
    }
    auto body = exchange.read_exact(meta->byte_length, reply->leftover);
    if (!body) return std::unexpected(std::move(body.error()));
    return ArtifactPayload{std::move(meta->id), std::move(meta->content_type), std::move(*body)};
}

ClientResult<void> readLines(int descriptor, double pieceTimeoutSeconds, const std::function<bool()>& isCancelled,
                             const std::function<ClientResult<bool>(std::string_view)>& onLine) {
    std::string pending;
    pending.reserve(256);
    std::vector<char> chunk(kReadChunkBytes);
    if (isCancelled()) return {};
    // Bytes of `pending` already searched for a line feed.
    std::size_t scanned = 0;
    for (;;) {
        std::size_t begin = 0;
        for (std::size_t newline; (newline = pending.find('\n', scanned)) != std::string::npos;) {
            const std::string_view line(pending.data() + begin, newline - begin);
            begin = scanned = newline + 1;
            auto go_on = onLine(line);
            if (!go_on) return std::unexpected(std::move(go_on.error()));
            if (!*go_on) return {};
        }
        pending.erase(0, begin);
        scanned = pending.size();
        if (pending.size() > kMaxStreamLineBytes) return std::unexpected(DaemonClientError::invalidResponse());
        auto readable = readable_before(descriptor, deadline_after(pieceTimeoutSeconds));
        if (!readable) return std::unexpected(std::move(readable.error()));
        if (!*readable) {
            if (isCancelled()) return {};
            return std::unexpected(silent_for(pieceTimeoutSeconds));
        }
        const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count > 0) {
            pending.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count == 0) {
            if (!pending.empty()) {
                auto last = onLine(pending);
                if (!last) return std::unexpected(std::move(last.error()));
            }
            return {};
        } else if (errno != EINTR) {
            if (isCancelled()) return {};
            return std::unexpected(system_failure("read", errno, DaemonClientError::Step::awaitingReply));
        }
        if (isCancelled()) return {};
    }
}

}  // namespace UnixLineTransport

void ExchangesInFlight::endForQuit() {
    const common::LockGuard lock(lock_);
    quitting_ = true;
    for (UnixLineTransport::Exchange* exchange : exchanges_) exchange->abandon();
}

}  // namespace vantorel::recall_client
