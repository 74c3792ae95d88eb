// The reply of `timeline_list` and `timeline_since`: one envelope line that can hold a whole
// vault, written page by page so that the daemon holds one page of moments and its text at a
// time however many moments match. Each page is a read of its own on a read connection, so a
// long listing never holds the writer, a connection or a snapshot between pages.
// A listing with a `limit` is the newest that many of its moments, found by counting back over
// the index, then written the same way.
// The line is `{"protocol_version":V,"data":[...],"ok":true}`; when a page fails after others
// were sent, it ends `],"ok":false,"error":"..."}` instead, so the client gets a failed reply and
// never a partial list taken for a whole one.
// No line is longer than `max_line_bytes`, what a client reads of a listing: one that lists more
// moments than the line holds at their shortest is refused before a page is read (counted over
// the time index), and one whose text makes it longer ends as a failed reply before the page that
// would pass the bound. Either way the error names the requests that page.
// Threading: runs in the connection's task; the pages are read and encoded on the blocking pool.
#pragma once

#include <asio/awaitable.hpp>

#include "vantorel/contract/error_code.hpp"
#include "vantorel/daemon/runtime/async_vault.hpp"
#include "vantorel/daemon/wire/reply_writing.hpp"
#include "vantorel/protocol/request.hpp"
#include "vantorel/protocol/response.hpp"
#include "vantorel/store/components/moments.hpp"

namespace vantorel::daemon {

// Moments per page: about a megabyte of reply text with the OCR text of full screens.
inline constexpr std::uint64_t kTimelinePageMoments = 512;

// What a listing request asks of the vault.
[[nodiscard]] store::TimelineQuery timeline_query(protocol::Request::TimelineList request);
[[nodiscard]] store::TimelineQuery timeline_query(const protocol::Request::TimelineSince& request);

// A listing too long for one reply is refused with contract::ErrorCode::TimelineTooLong.
[[nodiscard]] asio::awaitable<Written> write_timeline_response(
    ControlSocket& socket, AsyncVault& vault, store::TimelineQuery query,
    std::size_t max_line_bytes = contract::kMaxListReplyLineBytes);

}  // namespace vantorel::daemon
