// The blocking socket exchanges with vantoreld: one connection per request. exchange sends a
// request line and reads back one reply line; exchangeArtifact reads a checked header line and
// then exactly the announced raw bytes; readLines reads a stream line by line. Before anything
// is written, the peer's credentials are checked: a socket served by another user is refused.
// An exchange ends at its deadline whatever the daemon does (connecting, writing and reading
// all count), a reply line is read up to its bound and no further, and the quit of the
// ExchangesInFlight an exchange is made in ends it at once. Every call owns its descriptor and closes it on every path
// (readLines leaves closing to its caller). Nothing is retried and nothing is logged (request
// lines may carry the API key).
// Threading: every function blocks the calling thread, so call them from a worker thread, never
// from the interface thread; an ExchangesInFlight may be quit from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/mutex.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall_client {

namespace UnixLineTransport {
class Exchange;
}

// The exchanges of one application still waiting on the daemon: what its quit reaches. The
// composition root makes one and hands it to every client it makes; an exchange joins it for its
// whole life, so the set must outlive the calls made in it.
class ExchangesInFlight {
public:
    ExchangesInFlight() = default;
    ExchangesInFlight(const ExchangesInFlight&) = delete;
    ExchangesInFlight& operator=(const ExchangesInFlight&) = delete;

    // For the application's quit: every exchange in flight ends now with "the application is
    // quitting", and every later one may take UnixLineTransport::kQuittingTimeoutSeconds at most, so the quit's own
    // last requests cannot wait on a daemon that never answers. For good: nothing undoes it.
    void endForQuit();

private:
    friend class UnixLineTransport::Exchange;

    common::Mutex lock_;
    std::vector<UnixLineTransport::Exchange*> exchanges_ GUARDED_BY(lock_);
    bool quitting_ GUARDED_BY(lock_) = false;
};

namespace UnixLineTransport {

// The whole of an exchange, from connecting to the reply's last byte.
inline constexpr double kReceiveTimeoutSeconds = 30;
// The whole of a history clearing: the daemon answers once every moment of the range is
// deleted, which for a long history takes minutes.
inline constexpr double kHistoryClearTimeoutSeconds = 1800;
// The longest a stream waits for its next bytes. The daemon sends a chat turn's progress every
// 400 ms until a round's answer starts; after that a silent model is ended by the daemon's own
// deadlines (a local worker's 300 s, a remote endpoint's 180 s), whose error then comes as the
// stream's last line. This is longer than those, for a daemon that holds the stream regardless.
inline constexpr double kStreamPieceTimeoutSeconds = 360;
// The whole of an exchange that begins once the application is quitting.
inline constexpr double kQuittingTimeoutSeconds = 1;
inline constexpr std::size_t kReadChunkBytes = 65'536;
// A page of a listing (the timeline's pages are decoded moment by moment as they are read), or a
// conversation's history, is read up to contract::kMaxListReplyLineBytes; a longer line is
// refused unread, as too long (replyTooLong).
// The longest reply line of a request whose reply is one record, decoded whole.
inline constexpr std::size_t kMaxReplyLineBytes = 16'777'216;
// A stream that buffers more than this without a line feed fails.
inline constexpr std::size_t kMaxStreamLineBytes = kMaxReplyLineBytes;
// The largest raw-byte body accepted. The daemon serves stills (JPEG of the whole display),
// audio segments and packed segments of up to 30 AV1 frames of the display; at 6K and 8K
// the first two already pass 8 MiB, and a packed segment can be several times that.
inline constexpr std::int64_t kMaxArtifactBodyBytes = 64LL * 1024 * 1024;

// The reply line without its line feed; bytes after it are dropped.
[[nodiscard]] ClientResult<std::string> exchange(ExchangesInFlight& inFlight, const std::string& path,
                                                 std::string_view payload, double receiveTimeoutSeconds,
                                                 std::size_t maxLineBytes = kMaxReplyLineBytes);

[[nodiscard]] ClientResult<ArtifactPayload> exchangeArtifact(ExchangesInFlight& inFlight, const std::string& path,
                                                             std::string_view payload,
                                                             double receiveTimeoutSeconds = kReceiveTimeoutSeconds);

// Hands each line (without its line feed) to onLine until onLine answers false or fails, the
// peer ends the stream (a last unterminated line is handed on too), or isCancelled holds. The
// stream fails when `pieceTimeoutSeconds` pass without a byte of it.
[[nodiscard]] ClientResult<void> readLines(int descriptor, double pieceTimeoutSeconds,
                                           const std::function<bool()>& isCancelled,
                                           const std::function<ClientResult<bool>(std::string_view)>& onLine);

}  // namespace UnixLineTransport
}  // namespace vantorel::recall_client
