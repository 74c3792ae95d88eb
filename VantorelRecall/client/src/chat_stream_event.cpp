#include "vantorel/recall_client/chat_stream_event.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "reply_json.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"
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

// Reads an event's fields through its description, never failing: a field that is missing or does
// not read as its type keeps the fallback it was given (empty unless the description names one).
class LenientReader {
public:
    explicit LenientReader(const Json& object) : object_(object) {}

    template <class T>
    void field(std::string_view key, T& target) {
        read(common::json_member(object_, key), target);
    }
    template <class T, class Fallback>
    void defaulted(std::string_view key, T& target, const Fallback& fallback) {
        target = fallback;
        field(key, target);
    }
    void unless_empty(std::string_view key, std::string& target) { field(key, target); }

private:
    static void read(const Json* value, std::string& target) {
        if (value != nullptr && value->is_string()) target = value->get<std::string>();
    }
    static void read(const Json* value, std::uint64_t& target) {
        if (const auto number = intValue(value); number && *number >= 0) target = static_cast<std::uint64_t>(*number);
    }
    static void read(const Json* value, bool& target) {
        if (value == nullptr) return;
        if (value->is_boolean()) target = value->get<bool>();
        // A number converts to a flag only when it is exactly 0 or 1.
        if (value->is_number()) target = value->get<double>() == 1.0;
    }
    static void read(const Json* value, Json& target) {
        if (value != nullptr) target = *value;
    }
    static void read(const Json* value, contract::ErrorCode& target) {
        if (value != nullptr && value->is_string())
            target = contract::error_code_named(value->get_ref<const std::string&>());
    }
    static void read(const Json* value, contract::ProgressPhase& target) {
        if (value == nullptr || !value->is_string()) return;
        if (auto named = contract::progress_phase_named(value->get_ref<const std::string&>())) target = *named;
    }
    static void read(const Json* value, contract::CompactionStrategy& target) {
        if (value == nullptr || !value->is_string()) return;
        if (auto named = contract::compaction_strategy_named(value->get_ref<const std::string&>())) target = *named;
    }

    const Json& object_;
};

std::optional<Event> parse(std::string_view kind, const Json& object) {
    auto event = contract::event_of_kind(kind);
    if (!event) return std::nullopt;
    LenientReader reader(object);
    std::visit([&reader](auto& step) { describe(reader, step); }, event->event);
    if (auto* compaction = std::get_if<Event::Compaction>(&event->event);
        compaction != nullptr && compaction->id.empty()) {
        // The daemon names each notice of a turn; a line without a name gets one from its rounds.
        compaction->id = fmt::format("compaction-{}-{}", compaction->from_round, compaction->to_round);
    }
    return event;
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
        return Event{Event::Error{text_or(object, "error", "Unknown daemon error"), errorCodeAt(object, "error_code")}};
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
