// The one decoder and encoder behind every record: a record lists its fields once (wire key,
// member, rule) and the same list drives decoding, encoding and the order of keys.
// Rules: Required (missing or null fails), Optional (missing or null is absent), Defaulted
// (missing or null is a fixed value) and DefaultedBy (missing or null is computed from the
// fields decoded before it). A present value of the wrong type fails under every rule.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vantorel/contract/record_description.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/record_json.hpp"
#include "vantorel/recall_client/wire_names.hpp"

namespace vantorel::recall_client::detail {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
template <class T>
using Decoded = std::expected<T, RecordDecodeError>;

[[nodiscard]] inline RecordDecodeError failure(std::string message) {
    return RecordDecodeError{{}, std::move(message)};
}

[[nodiscard]] inline std::string join_path(std::string head, const std::string& rest) {
    if (rest.empty()) return head;
    if (rest.front() == '[') return head + rest;
    return head + "." + rest;
}

[[nodiscard]] inline RecordDecodeError at_key(std::string_view key, RecordDecodeError inner) {
    inner.path = join_path(std::string(key), inner.path);
    return inner;
}

[[nodiscard]] inline RecordDecodeError at_index(std::size_t index, RecordDecodeError inner) {
    inner.path = join_path(fmt::format("[{}]", index), inner.path);
    return inner;
}

// Lists the fields of a record: `static const auto& fields()` returning a tuple of field rules.
template <class Record>
struct RecordFields;

template <class T>
concept HasFields = requires {
    RecordFields<T>::fields();
};

template <class T>
concept HasWireNames = requires {
    WireNames<T>::table;
};

template <class T>
struct ValueCodec;

template <>
struct ValueCodec<std::string> {
    static Decoded<std::string> decode(const Json& value) {
        if (!value.is_string()) return std::unexpected(failure("expected a string"));
        return value.get<std::string>();
    }
    static OrderedJson encode(const std::string& value) { return value; }
};

template <>
struct ValueCodec<bool> {
    static Decoded<bool> decode(const Json& value) {
        if (!value.is_boolean()) return std::unexpected(failure("expected true or false"));
        return value.get<bool>();
    }
    static OrderedJson encode(bool value) { return value; }
};

template <std::integral Integer>
requires(!std::same_as<Integer, bool>) struct ValueCodec<Integer> {
    static Decoded<Integer> decode(const Json& value) {
        using Limits = std::numeric_limits<Integer>;
        const auto out_of_range = [] {
            return failure(fmt::format("expected an integer from {} to {}", Limits::min(), Limits::max()));
        };
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(Limits::max())) return std::unexpected(out_of_range());
            return static_cast<Integer>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<Integer>) {
                if (number < 0 || static_cast<std::uint64_t>(number) > Limits::max()) {
                    return std::unexpected(out_of_range());
                }
            } else {
                if (number < Limits::min() || number > Limits::max()) return std::unexpected(out_of_range());
            }
            return static_cast<Integer>(number);
        }
        return std::unexpected(out_of_range());
    }
    static OrderedJson encode(Integer value) { return value; }
};

// A 32-bit float arrives widened to 64 bits, so reading it back narrows it exactly; a number
// past the 32-bit range is none the daemon writes, and narrowing it would be undefined.
template <std::floating_point Number>
struct ValueCodec<Number> {
    static Decoded<Number> decode(const Json& value) {
        if (!value.is_number()) return std::unexpected(failure("expected a number"));
        const double number = value.get<double>();
        if (std::fabs(number) > std::numeric_limits<Number>::max()) {
            return std::unexpected(failure("expected a 32-bit number"));
        }
        return static_cast<Number>(number);
    }
    static OrderedJson encode(Number value) { return value; }
};

template <HasWireNames E>
struct ValueCodec<E> {
    static Decoded<E> decode(const Json& value) {
        if (!value.is_string()) return std::unexpected(failure("expected a string"));
        const auto& text = value.get_ref<const std::string&>();
        if (auto known = fromRawValue<E>(text)) return *known;
        // An enumeration the application reads leniently names the case an unknown text reads as.
        if constexpr (requires { WireNames<E>::unknown; }) return WireNames<E>::unknown;
        return std::unexpected(failure(fmt::format("unknown value \"{}\"", text)));
    }
    static OrderedJson encode(E value) { return std::string(rawValue(value)); }
};

template <class T>
struct ValueCodec<std::vector<T>> {
    static Decoded<std::vector<T>> decode(const Json& value) {
        if (!value.is_array()) return std::unexpected(failure("expected an array"));
        std::vector<T> items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i].is_null()) return std::unexpected(at_index(i, failure("null")));
            auto item = ValueCodec<T>::decode(value[i]);
            if (!item) return std::unexpected(at_index(i, std::move(item.error())));
            items.push_back(std::move(*item));
        }
        return items;
    }
    static OrderedJson encode(const std::vector<T>& items) {
        OrderedJson out = OrderedJson::array();
        for (const auto& item : items) out.push_back(ValueCodec<T>::encode(item));
        return out;
    }
};

template <class R, class T>
struct Required {
    std::string_view key;
    T R::*member;
};

template <class R, class T>
struct Optional {
    std::string_view key;
    std::optional<T> R::*member;
};

template <class R, class T>
struct Defaulted {
    std::string_view key;
    T R::*member;
    T fallback;
};

template <class R, class T, class Fallback>
struct DefaultedBy {
    std::string_view key;
    T R::*member;
    // T(const R& decoded_so_far)
    Fallback fallback;
};

template <class R, class T>
Required(std::string_view, T R::*) -> Required<R, T>;
template <class R, class T>
Optional(std::string_view, std::optional<T> R::*) -> Optional<R, T>;
template <class R, class T>
Defaulted(std::string_view, T R::*, T) -> Defaulted<R, T>;
template <class R, class T, class F>
DefaultedBy(std::string_view, T R::*, F) -> DefaultedBy<R, T, F>;

// The value under `key`, or nothing when the key is missing or null.
[[nodiscard]] inline const Json* present_value(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

template <class T>
[[nodiscard]] std::optional<RecordDecodeError> decode_into(std::string_view key, const Json& value, T& target) {
    auto decoded = ValueCodec<T>::decode(value);
    if (!decoded) return at_key(key, std::move(decoded.error()));
    target = std::move(*decoded);
    return std::nullopt;
}

template <class R, class T>
std::optional<RecordDecodeError> decode_field(const Json& object, R& record, const Required<R, T>& field) {
    const auto found = object.find(field.key);
    if (found == object.end()) return at_key(field.key, failure("missing"));
    if (found->is_null()) return at_key(field.key, failure("null"));
    return decode_into(field.key, *found, record.*field.member);
}

template <class R, class T>
std::optional<RecordDecodeError> decode_field(const Json& object, R& record, const Optional<R, T>& field) {
    const Json* value = present_value(object, field.key);
    if (value == nullptr) {
        (record.*field.member).reset();
        return std::nullopt;
    }
    T decoded{};
    if (auto error = decode_into(field.key, *value, decoded)) return error;
    record.*field.member = std::move(decoded);
    return std::nullopt;
}

template <class R, class T>
std::optional<RecordDecodeError> decode_field(const Json& object, R& record, const Defaulted<R, T>& field) {
    const Json* value = present_value(object, field.key);
    if (value == nullptr) {
        record.*field.member = field.fallback;
        return std::nullopt;
    }
    return decode_into(field.key, *value, record.*field.member);
}

template <class R, class T, class F>
std::optional<RecordDecodeError> decode_field(const Json& object, R& record, const DefaultedBy<R, T, F>& field) {
    const Json* value = present_value(object, field.key);
    if (value == nullptr) {
        record.*field.member = field.fallback(record);
        return std::nullopt;
    }
    return decode_into(field.key, *value, record.*field.member);
}

template <class R, class T>
void encode_field(OrderedJson& out, const R& record, const Optional<R, T>& field) {
    if (const auto& value = record.*field.member) out[std::string(field.key)] = ValueCodec<T>::encode(*value);
}

template <class R, class Field>
void encode_field(OrderedJson& out, const R& record, const Field& field) {
    using T = std::decay_t<decltype(record.*field.member)>;
    out[std::string(field.key)] = ValueCodec<T>::encode(record.*field.member);
}

template <HasFields R>
struct ValueCodec<R> {
    static Decoded<R> decode(const Json& value) {
        if (!value.is_object()) return std::unexpected(failure("expected an object"));
        R record{};
        std::optional<RecordDecodeError> error;
        std::apply([&](const auto&... field) { (void)((!(error = decode_field(value, record, field))) && ...); },
                   RecordFields<R>::fields());
        if (error) return std::unexpected(std::move(*error));
        return record;
    }
    static OrderedJson encode(const R& record) {
        OrderedJson out = OrderedJson::object();
        std::apply([&](const auto&... field) { (encode_field(out, record, field), ...); }, RecordFields<R>::fields());
        return out;
    }
};

// Reads a record of the contract through its description: `field` is Required, `optional`
// Optional, `defaulted` Defaulted to its fallback (empty unless given), `unless_empty`
// Defaulted to empty; the first field that fails ends the reading.
class ContractReader {
public:
    explicit ContractReader(const Json& object) : object_(object) {}

    template <class T>
    void field(std::string_view key, T& target) {
        if (error_) return;
        const auto found = object_.find(key);
        if (found == object_.end()) {
            error_ = at_key(key, failure("missing"));
        } else if (found->is_null()) {
            error_ = at_key(key, failure("null"));
        } else {
            error_ = decode_into(key, *found, target);
        }
    }
    template <class T>
    void defaulted(std::string_view key, T& target) {
        defaulted(key, target, T{});
    }
    template <class T, class Fallback>
    void defaulted(std::string_view key, T& target, const Fallback& fallback) {
        if (error_) return;
        target = fallback;
        if (const Json* value = present_value(object_, key)) error_ = decode_into(key, *value, target);
    }
    template <class T>
    void optional(std::string_view key, std::optional<T>& target, contract::Absent /*written as*/) {
        if (error_) return;
        target.reset();
        const Json* value = present_value(object_, key);
        if (value == nullptr) return;
        T decoded{};
        if ((error_ = decode_into(key, *value, decoded))) return;
        target = std::move(decoded);
    }
    template <class T>
    void unless_empty(std::string_view key, T& target) {
        if (error_) return;
        target = T{};
        if (const Json* value = present_value(object_, key)) error_ = decode_into(key, *value, target);
    }

    [[nodiscard]] std::optional<RecordDecodeError> take_error() { return std::move(error_); }

private:
    const Json& object_;
    std::optional<RecordDecodeError> error_;
};

// Writes a record of the contract as the daemon writes it, keys in the description's order.
class ContractWriter : public contract::DescriptionWriter<ContractWriter> {
public:
    template <class T>
    void field(std::string_view key, const T& value) {
        out_[std::string(key)] = ValueCodec<T>::encode(value);
    }
    void null_field(std::string_view key) { out_[std::string(key)] = nullptr; }

    [[nodiscard]] OrderedJson take() { return std::move(out_); }

private:
    OrderedJson out_ = OrderedJson::object();
};

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

// Writes a record of the contract as the files the application saves have always held it, keys in
// the description's order: an absent field left out, never null, and every list written, empty
// or not.
class SavedFileWriter {
public:
    template <class T>
    void field(std::string_view key, const T& value) {
        out_[std::string(key)] = value_of(value);
    }
    template <class T, class... Fallback>
    void defaulted(std::string_view key, const T& value, const Fallback&... /*read when missing*/) {
        field(key, value);
    }
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value, contract::Absent /*on the wire*/) {
        if (value) field(key, *value);
    }
    template <class T>
    void unless_empty(std::string_view key, const T& value) {
        field(key, value);
    }

    [[nodiscard]] OrderedJson take() { return std::move(out_); }

private:
    // Records nested in a record, and lists of them, are saved in the same form.
    template <class T>
    [[nodiscard]] static OrderedJson value_of(const T& value) {
        if constexpr (contract::ContractRecord<T>) {
            SavedFileWriter nested;
            describe(nested, value);
            return nested.take();
        } else if constexpr (kIsList<T>) {
            OrderedJson items = OrderedJson::array();
            for (const auto& item : value) items.push_back(value_of(item));
            return items;
        } else {
            return ValueCodec<T>::encode(value);
        }
    }

    OrderedJson out_ = OrderedJson::object();
};

// A record of the contract read from an object by its description alone; a record whose reader
// also takes older shapes starts from this.
template <contract::ContractRecord R>
Decoded<R> decode_described(const Json& value) {
    if (!value.is_object()) return std::unexpected(failure("expected an object"));
    R record{};
    ContractReader reader(value);
    describe(reader, record);
    if (auto error = reader.take_error()) return std::unexpected(std::move(*error));
    return record;
}

template <contract::ContractRecord R>
OrderedJson encode_described(const R& record) {
    ContractWriter writer;
    describe(writer, record);
    return writer.take();
}

template <contract::ContractRecord R>
struct ValueCodec<R> {
    static Decoded<R> decode(const Json& value) { return decode_described<R>(value); }
    static OrderedJson encode(const R& record) { return encode_described(record); }
};

}  // namespace vantorel::recall_client::detail

namespace vantorel::recall_client {

template <class Record>
std::expected<Record, RecordDecodeError> decodeRecord(const nlohmann::json& value) {
    return detail::ValueCodec<Record>::decode(value);
}

template <class Record>
nlohmann::ordered_json encodeRecord(const Record& record) {
    return detail::ValueCodec<Record>::encode(record);
}

template <class Record>
nlohmann::ordered_json encodeRecordAsSaved(const Record& record) {
    static_assert(contract::ContractRecord<Record>, "only the contract's records have a saved form");
    detail::SavedFileWriter writer;
    describe(writer, record);
    return writer.take();
}

}  // namespace vantorel::recall_client

// Instantiates the public decodeRecord / encodeRecord for a record and decodeRecord for a list of it.
#define VANTOREL_RECALL_RECORD_JSON(Record)                                                           \
    template std::expected<Record, RecordDecodeError> decodeRecord<Record>(const nlohmann::json&);    \
    template std::expected<std::vector<Record>, RecordDecodeError> decodeRecord<std::vector<Record>>( \
        const nlohmann::json&);                                                                       \
    template nlohmann::ordered_json encodeRecord<Record>(const Record&)
