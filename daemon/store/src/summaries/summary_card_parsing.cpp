#include "vantorel/store/summaries/summary_card_parsing.hpp"

#include <utility>

#include "vantorel/common/json_member.hpp"
#include "vantorel/common/strict_json.hpp"

namespace vantorel::store {
namespace {

template <class T>
using Read = std::expected<T, std::string>;

std::unexpected<std::string> refuse(std::string_view why) {
    return std::unexpected(std::string(why));
}

// The member `key` of an object, or nothing when the object has no such key.
Read<std::string> read_string(const nlohmann::json& value, std::string_view what) {
    if (!value.is_string()) return refuse(std::string(what) + " must be a string");
    return value.get<std::string>();
}

Read<std::optional<std::string>> read_optional_string(const nlohmann::json& value, std::string_view what) {
    if (value.is_null()) return std::optional<std::string>();
    auto text = read_string(value, what);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

template <class T, class ReadOne>
Read<std::vector<T>> read_list(const nlohmann::json& value, std::string_view what, ReadOne read_one) {
    if (!value.is_array()) return refuse(std::string(what) + " must be an array");
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        auto item = read_one(element);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
    return items;
}

Read<std::vector<std::string>> read_strings(const nlohmann::json& value, std::string_view what) {
    return read_list<std::string>(value, what,
                                  [what](const nlohmann::json& element) { return read_string(element, what); });
}

// Reads the member `key` into `field` when it is present; an absent key leaves the default.
template <class T, class ReadFn>
Read<void> read_member(const nlohmann::json& object, std::string_view key, T& field, ReadFn read_fn) {
    const auto* value = common::json_member(object, key);
    if (value == nullptr) return {};
    auto read = read_fn(*value);
    if (!read) return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

Read<std::optional<float>> read_confidence(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<float>();
    if (!value.is_number()) return refuse("confidence must be a number");
    return std::optional<float>(value.get<float>());
}

Read<void> fill_thread_from_array(const nlohmann::json& value, T2Thread& thread) {
    if (value.size() > 3) return refuse("a thread array has at most three elements");
    if (value.size() > 0) {
        auto name = read_string(value[0], "a thread name");
        if (!name) return std::unexpected(std::move(name.error()));
        thread.name = std::move(*name);
    }
    if (value.size() > 1) {
        auto prose = read_string(value[1], "a thread prose");
        if (!prose) return std::unexpected(std::move(prose.error()));
        thread.prose = std::move(*prose);
    }
    if (value.size() > 2) {
        auto ids = read_strings(value[2], "moment_ids");
        if (!ids) return std::unexpected(std::move(ids.error()));
        thread.moment_ids = std::move(*ids);
    }
    return {};
}

Read<void> fill_entity_from_array(const nlohmann::json& value, T2Entity& entity) {
    if (value.empty() || value.size() > 3) return refuse("an entity array has one to three elements");
    auto text = read_string(value[0], "an entity text");
    if (!text) return std::unexpected(std::move(text.error()));
    entity.text = std::move(*text);
    if (value.size() > 1) {
        auto kind = read_optional_string(value[1], "an entity kind");
        if (!kind) return std::unexpected(std::move(kind.error()));
        entity.kind = std::move(*kind);
    }
    if (value.size() > 2) {
        auto moment_id = read_optional_string(value[2], "an entity moment_id");
        if (!moment_id) return std::unexpected(std::move(moment_id.error()));
        entity.moment_id = std::move(*moment_id);
    }
    return {};
}

template <class T, class ReadOne>
Read<std::vector<T>> read_stored_list(std::string_view json_text, ReadOne read_one) {
    auto value = common::read_json_document(json_text, kMaxCardNesting);
    if (!value) return std::unexpected(value.error().text());
    return read_list<T>(*value, "a stored list", read_one);
}

}  // namespace

Read<T2Thread> read_summary_thread(const nlohmann::json& value) {
    T2Thread thread;
    if (value.is_array()) {
        if (auto filled = fill_thread_from_array(value, thread); !filled) return std::unexpected(filled.error());
        return thread;
    }
    if (!value.is_object()) return refuse("a thread must be an object or an array");
    const auto name = [](const nlohmann::json& v) { return read_string(v, "a thread name"); };
    const auto prose = [](const nlohmann::json& v) { return read_string(v, "a thread prose"); };
    const auto ids = [](const nlohmann::json& v) { return read_strings(v, "moment_ids"); };
    if (auto read = read_member(value, "name", thread.name, name); !read) return std::unexpected(read.error());
    if (auto read = read_member(value, "prose", thread.prose, prose); !read) return std::unexpected(read.error());
    if (auto read = read_member(value, "moment_ids", thread.moment_ids, ids); !read) {
        return std::unexpected(read.error());
    }
    return thread;
}

Read<T2Entity> read_summary_entity(const nlohmann::json& value) {
    T2Entity entity;
    if (value.is_array()) {
        if (auto filled = fill_entity_from_array(value, entity); !filled) return std::unexpected(filled.error());
        return entity;
    }
    if (!value.is_object()) return refuse("an entity must be an object or an array");
    const auto* text = common::json_member(value, "text");
    if (text == nullptr) return refuse("an entity needs a text");
    const auto kind = [](const nlohmann::json& v) { return read_optional_string(v, "an entity kind"); };
    const auto moment_id = [](const nlohmann::json& v) { return read_optional_string(v, "an entity moment_id"); };
    auto read_text = read_string(*text, "an entity text");
    if (!read_text) return std::unexpected(std::move(read_text.error()));
    entity.text = std::move(*read_text);
    if (auto read = read_member(value, "kind", entity.kind, kind); !read) return std::unexpected(read.error());
    if (auto read = read_member(value, "moment_id", entity.moment_id, moment_id); !read) {
        return std::unexpected(read.error());
    }
    return entity;
}

Read<T2CardV2> read_summary_card(const nlohmann::json& value) {
    if (!value.is_object()) return refuse("a card must be an object");
    const auto* title = common::json_member(value, "title");
    if (title == nullptr) return refuse("a card needs a title");
    T2CardV2 card;
    auto read_title = read_string(*title, "title");
    if (!read_title) return std::unexpected(std::move(read_title.error()));
    card.title = std::move(*read_title);
    const auto text = [](std::string_view what) {
        return [what](const nlohmann::json& v) { return read_string(v, what); };
    };
    const auto strings = [](std::string_view what) {
        return [what](const nlohmann::json& v) { return read_strings(v, what); };
    };
    const auto threads = [](const nlohmann::json& v) { return read_list<T2Thread>(v, "threads", read_summary_thread); };
    const auto entities = [](const nlohmann::json& v) {
        return read_list<T2Entity>(v, "entities", read_summary_entity);
    };
    const auto category = [](const nlohmann::json& v) { return read_optional_string(v, "category"); };
    for (auto read :
         {read_member(value, "description", card.description, text("description")),
          read_member(value, "threads", card.threads, threads), read_member(value, "entities", card.entities, entities),
          read_member(value, "decisions", card.decisions, strings("decisions")),
          read_member(value, "not_captured", card.not_captured, strings("not_captured")),
          read_member(value, "category", card.category, category),
          read_member(value, "confidence", card.confidence, read_confidence)}) {
        if (!read) return std::unexpected(std::move(read.error()));
    }
    return card;
}

Read<std::vector<T2Thread>> read_summary_threads(std::string_view json_text) {
    return read_stored_list<T2Thread>(json_text, read_summary_thread);
}

Read<std::vector<T2Entity>> read_summary_entities(std::string_view json_text) {
    return read_stored_list<T2Entity>(json_text, read_summary_entity);
}

}  // namespace vantorel::store
