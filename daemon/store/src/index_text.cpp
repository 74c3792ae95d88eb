#include "vantorel/store/index_text.hpp"

#include <cstdint>
#include <vector>

namespace vantorel::store {

namespace {

bool is_cjk(char32_t c) {
    return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// Length and scalar value of the UTF-8 sequence at `pos`. A malformed byte counts as one
// non-CJK character of length 1, so it is copied through unchanged.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
    } else {
        out = 0;
        return 1;
    }
    if (pos + length > text.size()) {
        out = 0;
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            out = 0;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    out = value;
    return length;
}

}  // namespace

std::string index_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::vector<std::string_view> run;
    const auto flush_run = [&] {
        if (run.empty()) return;
        if (out.empty() || out.back() != ' ') out.push_back(' ');
        for (std::size_t i = 0; i + 1 < run.size(); ++i) {
            out.append(run[i]).append(run[i + 1]).push_back(' ');
        }
        out.append(run.back()).push_back(' ');
        run.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode_at(text, pos, c);
        const std::string_view piece = text.substr(pos, length);
        if (is_cjk(c)) {
            run.push_back(piece);
        } else {
            flush_run();
            out.append(piece);
        }
        pos += length;
    }
    flush_run();
    return out;
}

}  // namespace vantorel::store
