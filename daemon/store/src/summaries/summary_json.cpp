#include "vantorel/store/summaries/summary_json.hpp"

#include <nlohmann/json.hpp>

#include <variant>

#include "vantorel/common/json_writer.hpp"

namespace vantorel::store {

namespace {

// The describe() writer of the stored columns.
class CompactOut : public contract::DescriptionWriter<CompactOut> {
public:
    explicit CompactOut(common::JsonWriter& writer) : writer_(writer) {}

    template <class T>
    void field(std::string_view key, const T& value) {
        writer_.key(key);
        write(value);
    }
    void null_field(std::string_view key) {
        writer_.key(key);
        writer_.null();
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
    requires requires(CompactOut& out, const Record& r) { describe(out, r); }
    void write(const Record& record) {
        writer_.begin_object();
        describe(*this, record);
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
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace vantorel::store
