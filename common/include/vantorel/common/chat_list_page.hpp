// How many conversations one `chat_list` reply holds at most. The daemon lists a page of this
// many and the application's client reads on past a full one, so both take it from here.
// Threading: constants.
#pragma once

#include <cstddef>

namespace vantorel::common {

inline constexpr std::size_t kChatListPageSize = 200;

}  // namespace vantorel::common
