#include "vantorel/harness/turn_records.hpp"

#include "vantorel/common/json_writer.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::harness {

namespace {

std::optional<ToolCallRecord> read_record(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto name = value.find("name");
    const auto args = value.find("args");
    if (name == value.end() || !name->is_string() || args == value.end()) return std::nullopt;
    ToolCallRecord record{name->get<std::string>(), *args, std::nullopt, std::nullopt, false, 0};
    if (const auto result = value.find("result"); result != value.end() && result->is_string()) {
        record.result = result->get<std::string>();
    }
    if (const auto chars = value.find("chars"); chars != value.end() && chars->is_number_unsigned()) {
        record.chars = chars->get<std::uint64_t>();
    }
    if (const auto truncated = value.find("truncated"); truncated != value.end() && truncated->is_boolean()) {
        record.truncated = truncated->get<bool>();
    }
    if (const auto dropped = value.find("dropped_tokens"); dropped != value.end() && dropped->is_number_unsigned()) {
        record.dropped_tokens = dropped->get<std::uint64_t>();
    }
    return record;
}

}  // namespace

ToolCallRecord ToolCallRecord::from_output(std::string name, nlohmann::json args, const Truncated& output) {
    return {std::move(name),  std::move(args),      output.text, common::count_scalars(output.text),
            output.truncated, output.dropped_tokens};
}

std::string tool_log_json(std::span<const ToolCallRecord> records) {
    std::string out;
    common::JsonWriter writer(out);
    writer.begin_array();
    for (const ToolCallRecord& record : records) {
        writer.begin_object();
        writer.key("name");
        writer.string(record.name);
        writer.key("args");
        writer.value(record.args);
        if (record.result) {
            writer.key("result");
            writer.string(*record.result);
        }
        if (record.chars) {
            writer.key("chars");
            writer.integer(*record.chars);
        }
        if (record.truncated) {
            writer.key("truncated");
            writer.boolean(true);
        }
        if (record.dropped_tokens != 0) {
            writer.key("dropped_tokens");
            writer.integer(record.dropped_tokens);
        }
        writer.end_object();
    }
    writer.end_array();
    return out;
}

std::optional<std::vector<ToolCallRecord>> read_tool_log(std::string_view text) {
    const auto value = common::read_json_document(text);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<ToolCallRecord> records;
    for (const auto& item : *value) {
        auto record = read_record(item);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

std::string reasoning_json(std::span<const RoundReasoning> rounds) {
    std::string out;
    common::JsonWriter writer(out);
    writer.begin_array();
    for (const RoundReasoning& round : rounds) {
        writer.begin_object();
        writer.key("round");
        writer.integer(round.round);
        writer.key("text");
        writer.string(round.text);
        if (round.signature) {
            writer.key("signature");
            writer.string(*round.signature);
        }
        writer.end_object();
    }
    writer.end_array();
    return out;
}

}  // namespace vantorel::harness
