// The events of one chat turn as the daemon streams them. A reader thread connects, sends the
// chat_stream request and hands every decoded line on in order, until a done or error event,
// the end of the connection, a failure (a daemon silent past the time allowed between pieces
// among them), or cancel(). The buffer is unbounded, so the daemon is
// never held up by a slow consumer.
// cancel() (and destroying the stream) shuts the connection down both ways, which wakes the
// reader and tells the daemon to abandon the turn; the descriptor is only touched under the
// lock the reader holds while it sets and clears it, so a closed descriptor whose number was
// reused is never shut down.
// Threading: one consumer calls next(); cancel() may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/recall_client/chat_stream_event.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client {

class ChatStream {
public:
    // Starts the reader for one encoded chat_stream request line. The stream fails when the
    // daemon sends nothing for `pieceTimeoutSeconds`.
    [[nodiscard]] static ChatStream start(std::string socketPath, common::SecureString requestLine,
                                          double pieceTimeoutSeconds);
    // A stream that ends at once with `error`, without an event.
    [[nodiscard]] static ChatStream failed(ClientError error);

    ChatStream(ChatStream&& other) noexcept;
    ChatStream& operator=(ChatStream&& other) noexcept;
    ChatStream(const ChatStream&) = delete;
    ChatStream& operator=(const ChatStream&) = delete;
    // Cancels, then waits for the reader, which the shutdown has woken.
    ~ChatStream();

    // The next event, blocking until one is there. Nothing once the stream has ended normally;
    // the error (once, after the events before it) when it failed.
    [[nodiscard]] ClientResult<std::optional<ChatStreamEvent>> next();
    void cancel();

    // What the reader and the consumer share; opaque outside the stream's own source.
    struct Shared;

private:
    explicit ChatStream(std::shared_ptr<Shared> shared);
    void stop_and_join() noexcept;

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

}  // namespace vantorel::recall_client
