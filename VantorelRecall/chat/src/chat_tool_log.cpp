#include "vantorel/chat/chat_tool_log.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vantorel/chat/chat_transcript.hpp"
#include "vantorel/common/json_member.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/recall_client/chat_stream_event.hpp"

namespace vantorel::chat {
namespace {

using Json = nlohmann::json;
using recall_client::intValue;
using recall_client::stringifyJSON;

constexpr std::int64_t kSlotCardMs = 1'800'000;

const std::string* string_member(const Json& object, std::string_view key) {
    const Json* value = common::json_member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<Json> parse_json(std::string_view text) {
    auto parsed = common::read_json_document(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::optional<ChatToolCall> call_from_entry(const Json& entry, std::size_t index) {
    const std::string* name = string_member(entry, "name");
    if (name == nullptr) name = string_member(entry, "tool");
    if (name == nullptr || name->empty()) return std::nullopt;
    const std::string* id = string_member(entry, "id");
    const Json* truncated = common::json_member(entry, "truncated");
    return ChatToolCall{
        id != nullptr ? *id : fmt::format("log-{}-{}", index, *name),
        *name,
        stringifyJSON(common::json_member(entry, "args")),
        intValue(common::json_member(entry, "chars")),
        truncated != nullptr && truncated->is_boolean() && truncated->get<bool>(),
        0,
    };
}

Json arguments_object(const std::string& argsJSON) {
    if (auto parsed = parse_json(argsJSON); parsed && parsed->is_object()) return std::move(*parsed);
    return Json::object();
}

std::optional<std::string> window_label(const Json& args, const ChatCalendar& calendar) {
    const auto from = intValue(common::json_member(args, "from_ms"));
    const auto to = intValue(common::json_member(args, "to_ms"));
    if (!from || !to) return std::nullopt;
    return ChatTimeLabel::range(*from, *to, calendar);
}

std::string slot_card_label(const Json& args, const ChatCalendar& calendar) {
    const auto at = intValue(common::json_member(args, "at_ms"));
    if (!at) return "Looked up a half-hour card";
    const std::int64_t start = *at >= 0 ? *at - *at % kSlotCardMs : *at;
    // A slot whose end the clock cannot hold is named like one without a time.
    if (start > std::numeric_limits<std::int64_t>::max() - kSlotCardMs) return "Looked up a half-hour card";
    return "Looked up " + ChatTimeLabel::range(start, start + kSlotCardMs, calendar);
}

std::string with_window(std::string_view lead, std::string_view without, const Json& args,
                        const ChatCalendar& calendar) {
    if (auto window = window_label(args, calendar)) return std::string(lead) + *window;
    return std::string(without);
}

}  // namespace

namespace ChatToolLog {

std::vector<ChatToolCall> parse(const std::optional<std::string>& log) {
    std::vector<ChatToolCall> calls;
    if (!log || log->find_first_not_of(" \t\n\r\f\v") == std::string::npos) {
        return calls;
    }
    auto parsed = parse_json(*log);
    if (!parsed) return calls;
    if (parsed->is_object()) {
        if (auto call = call_from_entry(*parsed, 0)) calls.push_back(std::move(*call));
        return calls;
    }
    if (!parsed->is_array()) return calls;
    std::size_t index = 0;
    for (const Json& entry : *parsed) {
        if (!entry.is_object()) continue;
        if (auto call = call_from_entry(entry, index)) calls.push_back(std::move(*call));
        ++index;
    }
    return calls;
}

std::optional<std::string> encode(std::span<const ChatToolCall> calls) {
    if (calls.empty()) return std::nullopt;
    Json log = Json::array();
    for (const ChatToolCall& call : calls) {
        Json entry = {{"name", call.name}, {"args", arguments_object(call.argsJSON)}};
        if (call.resultChars) entry["chars"] = *call.resultChars;
        if (call.truncated) entry["truncated"] = true;
        log.push_back(std::move(entry));
    }
    try {
        return log.dump();
    } catch (const Json::exception&) {
        return std::nullopt;  // a name that is not UTF-8 cannot be written
    }
}

}  // namespace ChatToolLog

std::vector<ChatReasoningRound> parseReasoningRounds(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto parsed = parse_json(*stored);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<ChatReasoningRound> rounds;
    for (const Json& entry : *parsed) {
        if (!entry.is_object()) return {};
        const std::string* text = string_member(entry, "text");
        if (text == nullptr || text->empty()) continue;
        rounds.push_back(ChatReasoningRound{intValue(common::json_member(entry, "round")).value_or(0), *text});
    }
    return rounds;
}

namespace ChatToolSummary {

std::string headline(const ChatToolCall& call, const ChatCalendar& calendar) {
    const Json args = arguments_object(call.argsJSON);
    const std::string& name = call.name;
    if (name == "get_slot_card") return slot_card_label(args, calendar);
    if (name == "list_moments") return with_window("Browsed moments from ", "Browsed the timeline", args, calendar);
    if (name == "get_transcript") {
        return with_window("Read the transcript from ", "Read a transcript", args, calendar);
    }
    if (name == "list_activity") return with_window("Checked activity from ", "Checked activity", args, calendar);
    if (name == "list_memories") return "Read saved memories";
    if (name == "search_evidence") {
        const std::string* query = string_member(args, "query");
        if (query == nullptr || query->empty()) return "Searched the vault";
        return "Searched \u201c" + *query + "\u201d";
    }
    if (name == "get_moment") return "Opened a moment";
    if (name == "get_ocr") return "Read on-screen text";
    if (name == "get_ax_digest" || name == "get_ax_tree") return "Read the interface tree";
    return "Called " + name;
}

std::string collapsed(std::span<const ChatToolCall> calls, const ChatCalendar& calendar) {
    if (calls.empty()) return "Looked something up";
    std::string label = headline(calls.front(), calendar);
    if (calls.size() > 1) label += fmt::format(" \u00b7 {} more", calls.size() - 1);
    return label;
}

}  // namespace ChatToolSummary

std::string compactTokenCount(std::int64_t count) {
    if (count <= 999) return fmt::format("{}", count);
    const double thousands = static_cast<double>(count) / 1000.0;
    if (thousands < 10.0) return fmt::format("{:.1f}k", thousands);
    return fmt::format("{}k", static_cast<std::int64_t>(std::round(thousands)));
}

}  // namespace vantorel::chat
