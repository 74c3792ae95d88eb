#include "vantorel/store/summary_json.hpp"

#include <nlohmann/json.hpp>

#include <variant>

#include "vantorel/common/json_writer.hpp"
#include "vantorel/store/t2_card_parsing.hpp"

namespace vantorel::store {

namespace {

// The describe() writer of the stored columns.
class CompactOut {
public:
    explicit CompactOut(common::JsonWriter& writer) : writer_(writer) {}

    template <class T>
    void field(std::string_view key, const T& value) {
        writer_.key(key);
        write(value);
    }
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
    }
    template <class T>
    void nullable(std::string_view key, const std::optional<T>& value) {
        writer_.key(key);
        if (value) {
            write(*value);
        } else {
            writer_.null();
        }
    }
    template <class T>
    void unless_empty(std::string_view key, const std::vector<T>& values) {
        if (!values.empty()) field(key, values);
    }

    void write(std::string_view text) { writer_.string(text); }
    void write(bool value) { writer_.boolean(value); }
    void write(std::int64_t value) { writer_.integer(value); }
    void write(std::uint64_t value) { writer_.integer(value); }
    void write(std::uint32_t value) { writer_.integer(std::uint64_t{value}); }
    void write(float value) { writer_.number(value); }
    template <class T>
    void write(const std::vector<T>& values) {
        writer_.begin_array();
        for (const T& value : values) write(value);
        writer_.end_array();
    }
    template <class... T>
    void write(const std::variant<T...>& value) {
        std::visit([this](const auto& alternative) { write(alternative); }, value);
    }
    template <class Record>
        requires requires(const Record& r, CompactOut& out) { describe(r, out); }
    void write(const Record& record) {
        writer_.begin_object();
        describe(record, *this);
        writer_.end_object();
    }

private:
    common::JsonWriter& writer_;
};

template <class T>
std::string compact(const T& value) {
    std::string text;
    common::JsonWriter writer(text);
    CompactOut out(writer);
    out.write(value);
    return text;
}

std::optional<nlohmann::json> parse_list(std::string_view json) {
    nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> text_list(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace

std::string stored_json(const SlotFacts& facts) {
    return compact(facts);
}
std::string stored_json(const SlotEvidence& evidence) {
    return compact(evidence);
}
std::string stored_json(const std::vector<std::string>& texts) {
    return compact(texts);
}
std::string stored_json(const std::vector<T2Thread>& threads) {
    return compact(threads);
}
std::string stored_json(const std::vector<T2Entity>& entities) {
    return compact(entities);
}

std::optional<std::vector<std::string>> decode_text_list(std::string_view json) {
    const auto list = parse_list(json);
    if (!list) return std::nullopt;
    return text_list(*list);
}

// Stored lists are read with the card grammar's own readers.
std::optional<std::vector<T2Thread>> decode_threads(std::string_view json) {
    auto threads = read_t2_threads(json);
    if (!threads) return std::nullopt;
    return std::move(*threads);
}

std::optional<std::vector<T2Entity>> decode_entities(std::string_view json) {
    auto entities = read_t2_entities(json);
    if (!entities) return std::nullopt;
    return std::move(*entities);
}

}  // namespace vantorel::store
