// How each request is answered. The connection serves the raw reads (a header line and raw
// bytes) and the streamed requests (the timeline's listings written page by page, a chat turn's
// event lines, an ask whose client's hang-up stops it, a search whose line the pool job that
// reads its hits starts sending) itself; every other request is a call,
// which dispatch routes to its feature and whose one envelope the connection writes.
#pragma once

#include <type_traits>
#include <variant>

#include "vantorel/protocol/request.hpp"

namespace vantorel::daemon {

template <class T, class... Options>
inline constexpr bool is_one_of = (std::is_same_v<T, Options> || ...);

template <class T>
inline constexpr bool is_raw_read = is_one_of<T, protocol::Request::ReadArtifact, protocol::Request::ReadGopSegment,
                                              protocol::Request::ReadGopFrame, protocol::Request::ReadThumbnail>;

template <class T>
inline constexpr bool is_streamed =
    is_one_of<T, protocol::Request::TimelineList, protocol::Request::TimelineSince, protocol::Request::ChatStream,
              protocol::Request::Ask, protocol::Request::Search>;

template <class T>
inline constexpr bool is_call = !is_raw_read<T> && !is_streamed<T>;

namespace request_kinds_detail {

template <class Kept, class... Rest>
struct KeepCalls {
    using type = Kept;
};
template <class... Kept, class Next, class... Rest>
struct KeepCalls<std::variant<Kept...>, Next, Rest...>
    : KeepCalls<std::conditional_t<is_call<Next>, std::variant<Kept..., Next>, std::variant<Kept...>>, Rest...> {};

template <class Body>
struct CallsOf;
template <class... Bodies>
struct CallsOf<std::variant<Bodies...>> : KeepCalls<std::variant<>, Bodies...> {};

}  // namespace request_kinds_detail

// The body of a request that is a call.
using Call = request_kinds_detail::CallsOf<protocol::Request::Body>::type;

}  // namespace vantorel::daemon
