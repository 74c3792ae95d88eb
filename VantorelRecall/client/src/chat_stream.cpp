#include "vantorel/recall_client/chat_stream.hpp"

#include <atomic>
#include <deque>

#include <sys/socket.h>
#include <unistd.h>

#include "socket_io.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/recall_client/line_transport.hpp"

namespace vantorel::recall_client {

struct ChatStream::Shared {
    common::Mutex socket_lock;
    // The running stream's socket; -1 before it exists and once the reader has let it go.
    int descriptor = -1;
    // Whether the request line has gone out. A cancel hangs up only after it, so a cancelled
    // turn is still sent and never ends in a broken write.
    bool request_sent GUARDED_BY(socket_lock) = false;
    std::atomic<bool> cancelled{false};

    common::Mutex queue_lock;
    common::ConditionVariable arrived;
    std::deque<ChatStreamEvent> events;
    bool ended = false;
    std::optional<ClientError> failure;

    void deliver(ChatStreamEvent event) {
        {
            common::LockGuard lock(queue_lock);
            events.push_back(std::move(event));
        }
        arrived.notify_all();
    }

    void end(std::optional<ClientError> error) {
        {
            common::LockGuard lock(queue_lock);
            ended = true;
            failure = std::move(error);
        }
        arrived.notify_all();
    }

    void terminate() {
        common::LockGuard lock(socket_lock);
        cancelled = true;
        if (descriptor >= 0 && request_sent) ::shutdown(descriptor, SHUT_RDWR);
    }

    // Records that the request went out; true when the stream was cancelled before, in which
    // case the reader hangs up instead of reading.
    bool mark_request_sent() {
        common::LockGuard lock(socket_lock);
        request_sent = true;
        return cancelled.load();
    }
};

namespace {

ClientResult<void> run_turn(ChatStream::Shared& shared, int descriptor, const std::string& path,
                            const common::SecureString& line, double piece_timeout_seconds) {
    if (auto connected = detail::connect_to_daemon(descriptor, path); !connected) return connected;
    if (auto written = detail::write_all(descriptor, line.view()); !written) return written;
    if (shared.mark_request_sent()) return {};
    return UnixLineTransport::readLines(
        descriptor, piece_timeout_seconds, [&shared] { return shared.cancelled.load(); },
        [&shared](std::string_view text) -> ClientResult<bool> {
            auto decoded = ChatStreamEventDecoder::decode(text);
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            if (!*decoded) return true;
            const bool last = contract::ends_stream(**decoded);
            shared.deliver(std::move(**decoded));
            return !last;
        });
}

void read_stream(const std::shared_ptr<ChatStream::Shared>& shared, const std::string& path,
                 const common::SecureString& line, double piece_timeout_seconds) {
    auto descriptor = detail::open_socket();
    if (!descriptor) {
        shared->end(std::move(descriptor.error()));
        return;
    }
    {
        common::LockGuard lock(shared->socket_lock);
        shared->descriptor = *descriptor;
    }
    auto result = run_turn(*shared, *descriptor, path, line, piece_timeout_seconds);
    {
        common::LockGuard lock(shared->socket_lock);
        shared->descriptor = -1;
    }
    ::close(*descriptor);
    shared->end(result ? std::nullopt : std::optional<ClientError>(std::move(result.error())));
}

}  // namespace

ChatStream::ChatStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

ChatStream ChatStream::start(std::string socketPath, common::SecureString requestLine, double pieceTimeoutSeconds) {
    ChatStream stream(std::make_shared<Shared>());
    stream.reader_ = std::thread([shared = stream.shared_, path = std::move(socketPath), line = std::move(requestLine),
                                  pieceTimeoutSeconds] { read_stream(shared, path, line, pieceTimeoutSeconds); });
    return stream;
}

ChatStream ChatStream::failed(ClientError error) {
    ChatStream stream(std::make_shared<Shared>());
    stream.shared_->end(std::move(error));
    return stream;
}

ChatStream::ChatStream(ChatStream&& other) noexcept
    : shared_(std::move(other.shared_)), reader_(std::move(other.reader_)) {}

ChatStream& ChatStream::operator=(ChatStream&& other) noexcept {
    if (this != &other) {
        stop_and_join();
        shared_ = std::move(other.shared_);
        reader_ = std::move(other.reader_);
    }
    return *this;
}

ChatStream::~ChatStream() {
    stop_and_join();
}

void ChatStream::stop_and_join() noexcept {
    if (shared_) shared_->terminate();
    if (reader_.joinable()) reader_.join();
}

void ChatStream::cancel() {
    if (shared_) shared_->terminate();
}

ClientResult<std::optional<ChatStreamEvent>> ChatStream::next() {
    if (!shared_) return std::nullopt;
    common::UniqueLock lock(shared_->queue_lock);
    shared_->arrived.wait(lock, [this] { return !shared_->events.empty() || shared_->ended; });
    if (!shared_->events.empty()) {
        ChatStreamEvent event = std::move(shared_->events.front());
        shared_->events.pop_front();
        return event;
    }
    if (shared_->failure) {
        ClientError error = std::move(*shared_->failure);
        shared_->failure.reset();
        return std::unexpected(std::move(error));
    }
    return std::nullopt;
}

}  // namespace vantorel::recall_client
