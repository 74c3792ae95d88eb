// The agent's one token count, made without a tokenizer: CJK and Hangul characters count one
// token each, every other character a quarter. Every budget and usage figure uses it.
// Threading: pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel::harness {

[[nodiscard]] bool is_wide_scalar(char32_t scalar) noexcept;

// wide + ceil(narrow / 4) over the text's scalar values.
[[nodiscard]] std::size_t estimate_tokens(std::string_view text) noexcept;

// Running count of a text read character by character.
class TokenTally {
public:
    void add(char32_t scalar) noexcept { is_wide_scalar(scalar) ? ++wide_ : ++narrow_; }
    // The count once `scalar` is added, without adding it.
    [[nodiscard]] std::size_t with(char32_t scalar) const noexcept {
        return is_wide_scalar(scalar) ? count(wide_ + 1, narrow_) : count(wide_, narrow_ + 1);
    }
    [[nodiscard]] std::size_t tokens() const noexcept { return count(wide_, narrow_); }

private:
    static std::size_t count(std::size_t wide, std::size_t narrow) noexcept { return wide + (narrow + 3) / 4; }

    std::size_t wide_ = 0;
    std::size_t narrow_ = 0;
};

}  // namespace vantorel::harness
