// The blocking socket exchanges with vantoreld: one connection per request. exchange sends a
// request line and reads back one reply line; exchangeArtifact reads a checked header line and
// then exactly the announced raw bytes; readLines reads a stream line by line. Before anything
// is written, the peer's credentials are checked: a socket served by another user is refused.
// An exchange ends at its deadline whatever the daemon does (connecting, writing and reading
// all count), a reply line is read up to its bound and no further, and endForQuit ends every
// exchange still waiting at once. Every call owns its descriptor and closes it on every path
// (readLines leaves closing to its caller). Nothing is retried and nothing is logged (request
// lines may carry the API key).
// Threading: every function blocks the calling thread, so call them from a worker thread, never
// from the interface thread; the exchanges in flight are known to endForQuit, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall_client::UnixLineTransport {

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
[[nodiscard]] ClientResult<std::string> exchange(const std::string& path, std::string_view payload,
                                                 double receiveTimeoutSeconds,
                                                 std::size_t maxLineBytes = kMaxReplyLineBytes);

[[nodiscard]] ClientResult<ArtifactPayload> exchangeArtifact(const std::string& path, std::string_view payload,
                                                             double receiveTimeoutSeconds = kReceiveTimeoutSeconds);

// For the application's quit: every exchange in flight ends now with "the application is
// quitting", and every later one may take kQuittingTimeoutSeconds at most, so the quit's own
// last requests cannot wait on a daemon that never answers. For good: nothing undoes it.
void endForQuit();

// Hands each line (without its line feed) to onLine until onLine answers false or fails, the
// peer ends the stream (a last unterminated line is handed on too), or isCancelled holds. The
// stream fails when `pieceTimeoutSeconds` pass without a byte of it.
[[nodiscard]] ClientResult<void> readLines(int descriptor, double pieceTimeoutSeconds,
                                           const std::function<bool()>& isCancelled,
                                           const std::function<ClientResult<bool>(std::string_view)>& onLine);

}  // namespace vantorel::recall_client::UnixLineTransport
