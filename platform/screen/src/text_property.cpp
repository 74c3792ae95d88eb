#include "vantorel/screen/text_property.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>

#include "vantorel/common/utf8.hpp"

namespace vantorel::screen {
namespace {

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::uint8_t kStartOfText = 0x02;
constexpr std::uint8_t kControlSequence = 0x9b;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_code_point(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string latin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        // ICCCM allows tab and newline among the controls of STRING.
        if (b < 0x20 && b != '\t' && b != '\n') continue;
        if (b >= 0x7f && b < 0xa0) continue;
        append_code_point(out, b);
    }
    return out;
}

// `bytes` in the character set iconv knows as `from`, as UTF-8; what it cannot read is replaced.
std::string converted(const std::string& from, std::string_view bytes) {
    const iconv_t cd = ::iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(kReplacement);
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[256];
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t done = ::iconv(cd, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid or cut sequence: one replacement, then on from the next byte.
        out.append(kReplacement);
        ++in;
        --in_left;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return out;
}

// A character set designated into one half of the code table, and how its bytes reach iconv.
struct Charset {
    std::string iconv_name = "ISO-8859-1";
    // Two bytes a character, read through the EUC form of the set (both bytes with the high bit).
    bool double_byte = false;
};

std::optional<Charset> ninety_six_set(std::uint8_t final) {
    static constexpr std::pair<std::uint8_t, const char*> kSets[] = {
        {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},  {'F', "ISO-8859-7"},
        {'G', "ISO-8859-6"},  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},  {'M', "ISO-8859-9"},  {'V', "ISO-8859-10"},
        {'Y', "ISO-8859-13"}, {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}, {'T', "TIS-620"}};
    for (const auto& [code, name] : kSets) {
        if (code == final) return Charset{name, false};
    }
    return std::nullopt;
}

std::optional<Charset> ninety_four_squared_set(std::uint8_t final) {
    switch (final) {
        case 'A':
            return Charset{"EUC-CN", true};
        case 'B':
            return Charset{"EUC-JP", true};
        case 'C':
            return Charset{"EUC-KR", true};
        default:
            return std::nullopt;
    }
}

// The name an extended segment gives its encoding ("iso8859-14", "big5-0", "utf-8"), as iconv
// knows it.
std::string iconv_name(std::string_view segment_name) {
    std::string name(segment_name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name.ends_with("-0")) name.resize(name.size() - 2);
    if (name.starts_with("ISO8859-")) name.insert(3, "-");
    if (name == "ISO10646-1") return "UTF-8";
    return name;
}

class CompoundTextReader {
public:
    explicit CompoundTextReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::string read() {
        while (at_ < bytes_.size()) {
            const std::uint8_t b = bytes_[at_];
            if (b == kEscape) {
                escape();
            } else if (b == kControlSequence) {
                skip_control_sequence();
            } else if (b < 0x20 || (b >= 0x7f && b < 0xa0)) {
                flush();
                if (b == '\t' || b == '\n') out_.push_back(static_cast<char>(b));
                ++at_;
            } else {
                take(b >= 0xa0, b);
                ++at_;
            }
        }
        flush();
        return std::move(out_);
    }

private:
    // Bytes of one half are gathered and converted a run at a time.
    void take(bool right, std::uint8_t b) {
        if (pending_right_ != right) flush();
        pending_right_ = right;
        const Charset& set = right ? right_ : left_;
        pending_.push_back(static_cast<char>(set.double_byte ? (b | 0x80) : b));
    }

    void flush() {
        if (pending_.empty()) return;
        const Charset& set = pending_right_ ? right_ : left_;
        if (!pending_right_ && !set.double_byte) {
            out_.append(pending_);  // the left half of every single-byte set here is ASCII
        } else {
            out_.append(converted(set.iconv_name, pending_));
        }
        pending_.clear();
    }

    std::optional<std::uint8_t> byte(std::size_t offset) const {
        return at_ + offset < bytes_.size() ? std::optional(bytes_[at_ + offset]) : std::nullopt;
    }

    void escape() {
        flush();
        const auto first = byte(1);
        const auto second = byte(2);
        const auto third = byte(3);
        if (first == '(' && second) {  // a 94-character set into the left half
            left_ = Charset{};
            at_ += 3;
        } else if (first == ')' && second) {  // a 94-character set into the right half (rare)
            right_ = Charset{};
            at_ += 3;
        } else if (first == '-' && second) {  // a 96-character set into the right half
            right_ = ninety_six_set(*second).value_or(Charset{});
            at_ += 3;
        } else if (first == '$' && (second == '(' || second == ')') && third) {
            const auto set = ninety_four_squared_set(*third).value_or(Charset{});
            (second == '(' ? left_ : right_) = set;
            at_ += 4;
        } else if (first == '$' && second) {  // the short form of a 94x94 set into the left half
            left_ = ninety_four_squared_set(*second).value_or(Charset{});
            at_ += 3;
        } else if (first == '%' && second == '/' && third) {
            extended_segment();
        } else if (first == '%' && second == 'G') {
            utf8_segment();
        } else {
            out_.append(kReplacement);
            at_ = bytes_.size();
        }
    }

    // ESC % / F M L name STX data: M and L give the length of what follows them.
    void extended_segment() {
        const auto m = byte(4);
        const auto l = byte(5);
        if (!m || !l || *m < 0x80 || *l < 0x80) {
            out_.append(kReplacement);
            at_ = bytes_.size();
            return;
        }
        const std::size_t length = (std::size_t(*m) - 0x80) * 0x80 + (std::size_t(*l) - 0x80);
        const std::size_t start = at_ + 6;
        const std::size_t end = std::min(start + length, bytes_.size());
        const auto segment = bytes_.subspan(start, end - start);
        const auto stx = std::find(segment.begin(), segment.end(), kStartOfText);
        if (stx != segment.end()) {
            const std::string_view name(reinterpret_cast<const char*>(segment.data()),
                                        static_cast<std::size_t>(stx - segment.begin()));
            const std::string_view data(reinterpret_cast<const char*>(&*stx) + 1,
                                        static_cast<std::size_t>(segment.end() - stx - 1));
            out_.append(converted(iconv_name(name), data));
        }
        at_ = end;
    }

    // ESC % G then UTF-8 up to ESC % @ (or the end).
    void utf8_segment() {
        const std::size_t start = at_ + 3;
        std::size_t end = start;
        while (end < bytes_.size() && !(bytes_[end] == kEscape && end + 2 < bytes_.size() && bytes_[end + 1] == '%' &&
                                        bytes_[end + 2] == '@')) {
            ++end;
        }
        out_.append(common::decode_utf8_lossy(bytes_.subspan(start, end - start)));
        at_ = std::min(end + 3, bytes_.size());
    }

    // CSI sequences only say which way the text runs.
    void skip_control_sequence() {
        flush();
        ++at_;
        while (at_ < bytes_.size() && (bytes_[at_] < 0x40 || bytes_[at_] > 0x7e)) ++at_;
        if (at_ < bytes_.size()) ++at_;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    Charset left_{};
    Charset right_{};
    std::string pending_;
    bool pending_right_ = false;
    std::string out_;
};

}  // namespace

std::string decode_text_property(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::String:
            return latin1(bytes);
        case TextEncoding::CompoundText:
            return CompoundTextReader(bytes).read();
        case TextEncoding::Utf8String:
            return common::decode_utf8_lossy(bytes);
    }
    return {};
}

}  // namespace vantorel::screen
