#include "vantorel/recall_client/chat_stream_event.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "reply_json.hpp"
#include "vantorel/common/json_member.hpp"
#include "vantorel/contract/wire_constants.hpp"

namespace vantorel::recall_client {
namespace {

using Json = nlohmann::json;
using Event = ChatStreamEvent;

std::string text_or(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* value = common::json_member(object, key);
    if (value != nullptr && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

std::int64_t integer_or(const Json& object, std::string_view key, std::int64_t fallback = 0) {
    return intValue(common::json_member(object, key)).value_or(fallback);
}

bool flag(const Json& object, std::string_view key) {
    const Json* value = common::json_member(object, key);
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    // A number converts to a flag only when it is exactly 0 or 1.
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

std::optional<Event> parse(std::string_view kind, const Json& object) {
    if (kind == "tool_call") {
        return Event{
            Event::ToolCall{text_or(object, "name", "tool"), stringifyJSON(common::json_member(object, "args"))}};
    }
    if (kind == "tool_result") {
        return Event{Event::ToolResult{text_or(object, "name", "tool"), integer_or(object, "chars"),
                                       flag(object, "truncated"), integer_or(object, "dropped")}};
    }
    if (kind == "token") return Event{Event::Token{text_or(object, "text", "")}};
    if (kind == "answer") return Event{Event::Answer{text_or(object, "text", "")}};
    if (kind == "reasoning") return Event{Event::Reasoning{text_or(object, "text", ""), integer_or(object, "round")}};
    if (kind == "usage") {
        return Event{Event::Usage{ChatContextUsage{integer_or(object, "prompt_tokens"),
                                                   integer_or(object, "window_tokens"), integer_or(object, "round")}}};
    }
    if (kind == "started") {
        return Event{Event::Started{text_or(object, "message_id", ""), text_or(object, "conversation_id", "")}};
    }
    if (kind == "progress") {
        const std::string named = text_or(object, "phase", "");
        const auto phase = named == "thinking"  ? ChatProgress::Phase::thinking
                           : named == "waiting" ? ChatProgress::Phase::waiting
                                                : ChatProgress::Phase::generating;
        return Event{Event::Progress{ChatProgress{phase, integer_or(object, "reasoning_deltas"),
                                                  integer_or(object, "elapsed_ms"), integer_or(object, "round")}}};
    }
    if (kind == "compaction") {
        const std::int64_t from = integer_or(object, "from_round");
        const std::int64_t to = integer_or(object, "to_round", from);
        return Event{Event::Compaction{
            // The daemon names each notice of a turn; a line without a name gets one from its rounds.
            ChatCompactionNotice{text_or(object, "id", fmt::format("compaction-{}-{}", from, to)),
                                 text_or(object, "strategy", "compaction"), from, to,
                                 integer_or(object, "tokens_before"), integer_or(object, "tokens_after")}}};
    }
    if (kind == "done") {
        return Event{Event::Done{text_or(object, "message_id", ""), text_or(object, "conversation_id", "")}};
    }
    if (kind == "aborted") {
        return Event{Event::Aborted{text_or(object, "message_id", ""), text_or(object, "conversation_id", "")}};
    }
    if (kind == "error") {
        return Event{
            Event::Error{DaemonRefusal(errorCodeAt(object, "code"), text_or(object, "message", "Chat failed"))}};
    }
    return std::nullopt;
}

std::optional<std::int64_t> decimal_text(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> intValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // 2^63 is the first double past the signed range.
        if (!std::isfinite(number) || number < -9.223372036854775808e18 || number >= 9.223372036854775808e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) return decimal_text(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::string stringifyJSON(const Json* value) {
    if (value == nullptr || value->is_null()) return "{}";
    if (value->is_object() || value->is_array()) return value->dump();
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        if (auto nested = common::read_json_document(text); nested && (nested->is_object() || nested->is_array())) {
            return text;
        }
        return Json{{"value", text}}.dump();
    }
    return Json{{"value", value->dump()}}.dump();
}

std::string_view trimmingASCIINewlines(std::string_view bytes) noexcept {
    constexpr std::string_view kBlank = "\n\r ";
    const auto first = bytes.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = bytes.find_last_not_of(kBlank);
    return bytes.substr(first, last - first + 1);
}

namespace ChatStreamEventDecoder {

ClientResult<std::optional<ChatStreamEvent>> decode(std::string_view line) {
    const std::string_view trimmed = trimmingASCIINewlines(line);
    if (trimmed.empty()) return std::nullopt;
    auto parsed = detail::parse_reply_json(trimmed);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const Json& object = *parsed;
    if (!object.is_object()) return std::unexpected(DaemonClientError::invalidResponse());
    if (const Json* kind = common::json_member(object, "kind"); kind != nullptr && kind->is_string()) {
        return parse(kind->get_ref<const std::string&>(), object);
    }
    const Json* ok = common::json_member(object, "ok");
    if (ok == nullptr || !ok->is_boolean()) return std::unexpected(DaemonClientError::invalidResponse());
    if (const Json* version = common::json_member(object, "protocol_version");
        version != nullptr && version->is_number_integer()) {
        const auto received = intValue(version);
        if (received != contract::kProtocolVersion) {
            return std::unexpected(
                DaemonClientError::protocolMismatch(received.value_or(std::numeric_limits<std::int64_t>::max())));
        }
    }
    if (!ok->get<bool>()) {
        return Event{Event::Error{
            DaemonRefusal(errorCodeAt(object, "error_code"), text_or(object, "error", "Unknown daemon error"))}};
    }
    const Json* data = common::json_member(object, "data");
    if (data == nullptr || !data->is_object()) return std::unexpected(DaemonClientError::missingData());
    if (const Json* kind = common::json_member(*data, "kind"); kind != nullptr && kind->is_string()) {
        return parse(kind->get_ref<const std::string&>(), *data);
    }
    return std::unexpected(DaemonClientError::invalidResponse());
}

}  // namespace ChatStreamEventDecoder
}  // namespace vantorel::recall_client
