#include "vantorel/store/summary_json.hpp"

#include <nlohmann/json.hpp>

#include <variant>

#include "vantorel/common/json_writer.hpp"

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

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool& ok) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) ok = false;
    return ok ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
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

std::optional<T2Thread> thread_of(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto name = value.find("name");
    const auto prose = value.find("prose");
    if (name == value.end() || !name->is_string() || prose == value.end() || !prose->is_string()) return std::nullopt;
    T2Thread thread{.name = name->get<std::string>(), .prose = prose->get<std::string>()};
    if (const auto ids = value.find("moment_ids"); ids != value.end()) {
        auto list = text_list(*ids);
        if (!list) return std::nullopt;
        thread.moment_ids = std::move(*list);
    }
    return thread;
}

std::optional<T2Entity> entity_of(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto text = value.find("text");
    if (text == value.end() || !text->is_string()) return std::nullopt;
    bool ok = true;
    T2Entity entity{.text = text->get<std::string>(),
                    .kind = optional_text(value, "kind", ok),
                    .moment_id = optional_text(value, "moment_id", ok)};
    if (!ok) return std::nullopt;
    return entity;
}

template <class T, class Decode>
std::optional<std::vector<T>> decode_list(std::string_view json, Decode decode) {
    const auto list = parse_list(json);
    if (!list) return std::nullopt;
    std::vector<T> out;
    for (const nlohmann::json& element : *list) {
        auto decoded = decode(element);
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
    }
    return out;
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

std::optional<std::vector<T2Thread>> decode_threads(std::string_view json) {
    return decode_list<T2Thread>(json, thread_of);
}

std::optional<std::vector<T2Entity>> decode_entities(std::string_view json) {
    return decode_list<T2Entity>(json, entity_of);
}

}  // namespace vantorel::store
