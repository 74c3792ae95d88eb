// An error that is one of a few kinds and carries the text the daemon reports: the kind is for
// callers that act on it, the text is what users and logs see.
// Threading: plain value.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vantorel::common {

template <class KindType>
class DescribedError {
public:
    using Kind = KindType;

    DescribedError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

    bool operator==(const DescribedError&) const = default;

private:
    Kind kind_;
    std::string text_;
};

// `return failure(SomeErrorKind::X, text);` from a function returning std::expected.
template <class Kind>
[[nodiscard]] std::unexpected<DescribedError<Kind>> failure(Kind kind, std::string text) {
    return std::unexpected(DescribedError<Kind>(kind, std::move(text)));
}

}  // namespace vantorel::common
