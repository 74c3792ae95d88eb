// Feeds arbitrary bytes to the request line framer and decoder and checks what must hold
// for every input: decoding is a pure function, a decoded line is strict JSON, and a
// positioned message points inside the line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vantorel/common/strict_json.hpp"
#include "vantorel/protocol/request_decoder.hpp"
#include "vantorel/protocol/request_framing.hpp"

namespace {

using namespace vantorel;

void require(bool condition) {
    if (!condition) std::abort();
}

class IgnoringHandler final : public common::JsonHandler {
public:
    common::JsonVerdict on_null() override { return {}; }
    common::JsonVerdict on_boolean(bool) override { return {}; }
    common::JsonVerdict on_number(const common::JsonNumber&) override { return {}; }
    common::JsonVerdict on_string(std::string_view) override { return {}; }
    common::JsonVerdict on_begin_object() override { return {}; }
    common::JsonVerdict on_key(std::string_view) override { return {}; }
    common::JsonVerdict on_end_object() override { return {}; }
    common::JsonVerdict on_begin_array() override { return {}; }
    common::JsonVerdict on_end_array() override { return {}; }
};

bool is_strict_json(std::string_view line) {
    common::StrictJsonReader reader(line, common::JsonReadOptions{127, common::DuplicateKeys::Report});
    IgnoringHandler handler;
    return reader.read_value(handler).has_value() && reader.expect_end().has_value();
}

// The column of a message's " at line 1 column N" suffix, if it ends in one. (A field-stage
// message may quote that text from the line without ending in it.)
std::optional<std::size_t> message_column(std::string_view message) {
    constexpr std::string_view kSuffix = " at line 1 column ";
    const std::size_t at = message.rfind(kSuffix);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = message.substr(at + kSuffix.size());
    std::size_t column = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), column);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return column;
}

void check_line(std::string_view line) {
    auto first = protocol::decode_request_line(line);
    auto second = protocol::decode_request_line(line);
    require(first.has_value() == second.has_value());
    if (first) {
        require(*first == *second);
        require(!protocol::wire_name(*first).empty());
        require(is_strict_json(line));
        return;
    }
    require(first.error().message() == second.error().message());
    require(!first.error().message().empty());
    if (line.find('\n') == std::string_view::npos) {
        if (const auto column = message_column(first.error().message())) require(*column <= line.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_line(bytes);

    protocol::RequestLineFramer framer(4096);
    framer.append(bytes);
    while (auto line = framer.next_line()) {
        if (line->kind == protocol::FramedLine::Kind::Line) check_line(line->text.view());
    }
    if (auto last = framer.finish(); last && last->kind == protocol::FramedLine::Kind::Line) {
        check_line(last->text.view());
    }
    return 0;
}
