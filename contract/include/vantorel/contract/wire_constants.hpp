// The numbers both ends of the control socket keep alike: the version a reply carries and a
// client accepts, the longest listing line a client reads, and the page of a conversation list.
// Threading: constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorel::contract {

inline constexpr std::uint32_t kProtocolVersion = 12;

// The longest listing reply line a client reads (without its line feed): the application's client
// and the command line refuse a longer one unread, so the daemon never writes one.
inline constexpr std::size_t kMaxListReplyLineBytes = 67'108'864;

// How many conversations one `chat_list` reply holds at most. The daemon lists a page of this
// many and the application's client reads on past a full one.
inline constexpr std::size_t kChatListPageSize = 200;

}  // namespace vantorel::contract
