// Reads one JSON line of a streamed reply for the few members its piece is made of, without
// building the document: the strict reader walks the line once and only the wanted members'
// text is kept. A line is taken exactly as a whole document would be: it must be one valid
// value with nothing after it and no key twice in an object, or it gives nothing.
// A member is named by its path as a JSON pointer names it (a "0" step is an array's first
// element or an object's member "0"). A text member is a string as it is, or an array's string
// elements and the "text" strings of its object elements, joined; other values give no text.
// Threading: pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/models/remote_chat.hpp"

namespace vantorel::models::detail {

enum class FieldKind : std::uint8_t {
    AnswerText,     // the piece of the answer
    ReasoningText,  // the piece of the model's thinking
    EndIfString,    // ends the stream when it is a string
    EndIfTrue,      // ends the stream when it is `true`
};

inline constexpr std::size_t kMaxFieldDepth = 4;

struct StreamField {
    std::array<std::string_view, kMaxFieldDepth> path{};
    std::size_t depth = 0;
    FieldKind kind = FieldKind::AnswerText;
};

// The piece is the first text field, in the order given, whose text is not empty.
[[nodiscard]] StreamLine read_stream_fields(std::string_view json, std::span<const StreamField> fields);

}  // namespace vantorel::models::detail
