// Each record of this module lists its fields once, in declaration order, in a
// `describe(visitor, record)` function; the visitors here turn that list into reply data
// (a generic value, so keys end up sorted), into the same reply data's compact text written
// directly (for replies too large to build as a value first), or into the agent tools'
// indented text (field order).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantorel/contract/record_description.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol::detail {

// What an absent optional field becomes; the contract's records name it too.
using Absent = contract::Absent;

// Lists (vectors and spans of records or texts); texts and generic values are handled first.
template <class T>
concept List = std::ranges::input_range<T>;

// Enumerations of the protocol write themselves as their wire names.
template <class T>
concept WireNamed = requires(const T& value) {
    { wire_name(value) } -> std::convertible_to<std::string_view>;
};

class ValueBuilder;

template <class T>
concept Described = requires(ValueBuilder& builder, const T& record) {
    describe(builder, record);
};

class ValueBuilder : public contract::DescriptionWriter<ValueBuilder> {
public:
    template <class T>
    void field(std::string_view key, const T& value) {
        object_[std::string(key)] = value_of(value);
    }
    void null_field(std::string_view key) { object_[std::string(key)] = nullptr; }

    JsonValue take() { return std::move(object_); }

    template <class T>
    static JsonValue value_of(const T& value) {
        if constexpr (std::is_same_v<T, JsonValue>) {
            return value;
        } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
            return JsonValue(value);  // a float is widened to 64 bits here
        } else if constexpr (WireNamed<T>) {
            return JsonValue(std::string(wire_name(value)));
        } else if constexpr (List<T>) {
            JsonValue array = JsonValue::array();
            for (const auto& element : value) array.push_back(value_of(element));
            return array;
        } else {
            static_assert(Described<T>, "record without a describe()");
            ValueBuilder nested;
            describe(nested, value);
            return nested.take();
        }
    }

private:
    JsonValue object_ = JsonValue::object();
};

template <class T>
JsonValue build_value(const T& record) {
    return ValueBuilder::value_of(record);
}

// A value both texts below write alike; how a floating-point number is written is each one's own.
template <class T>
concept Scalar = std::is_integral_v<T> || std::is_same_v<T, std::string> || WireNamed<T>;

template <Scalar T>
void append_scalar(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        append_json_integer(out, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        append_json_integer(out, static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_json_string(out, value);
    } else {
        append_json_string(out, wire_name(value));
    }
}

// The compact text of a record's reply data without the generic value in between: the same
// bytes (members in ascending key order, a float widened to 64 bits, every text escaped alike).
// Members are kept as references to the record's own fields until the record is written, so a
// long text is escaped once, straight into the reply; `describe` passes fields, never temporaries.
class CompactWriter : public contract::DescriptionWriter<CompactWriter> {
public:
    CompactWriter() { members_.reserve(24); }

    template <class T>
    void field(std::string_view key, const T& value) {
        members_.push_back({key, &value, &write_member<T>});
    }
    void null_field(std::string_view key) { members_.push_back({key, nullptr, &write_null}); }

    template <class T>
    static void write(std::string& out, const T& value) {
        if constexpr (std::is_same_v<T, JsonValue>) {
            append_compact_json(out, value);
        } else if constexpr (std::is_floating_point_v<T>) {
            append_json_double(out, static_cast<double>(value));
        } else if constexpr (Scalar<T>) {
            append_scalar(out, value);
        } else if constexpr (List<T>) {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!std::exchange(first, false)) out.push_back(',');
                write(out, element);
            }
            out.push_back(']');
        } else {
            CompactWriter members;
            describe(members, value);
            members.close_into(out);
        }
    }

private:
    struct Member {
        std::string_view key;
        const void* value;
        void (*write)(std::string& out, const void* value);
    };

    template <class T>
    static void write_member(std::string& out, const void* value) {
        write(out, *static_cast<const T*>(value));
    }
    static void write_null(std::string& out, const void* value);

    // Writes the members gathered as one object, in key order.
    void close_into(std::string& out);

    std::vector<Member> members_;
};

// Layout: a member per line, two spaces per level, "key": value; "{}" and "[]" when empty.
class IndentedWriter : public contract::DescriptionWriter<IndentedWriter> {
public:
    IndentedWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

    template <class T>
    void field(std::string_view key, const T& value) {
        begin_entry();
        append_json_string(out_, key);
        out_ += ": ";
        write(out_, depth_, value);
    }
    void null_field(std::string_view key) {
        begin_entry();
        append_json_string(out_, key);
        out_ += ": null";
    }

    template <class T>
    static void write(std::string& out, int depth, const T& value) {
        if constexpr (std::is_same_v<T, JsonValue>) {
            write_generic(out, depth, value);
        } else if constexpr (std::is_same_v<T, float>) {
            append_json_float(out, value);
        } else if constexpr (std::is_same_v<T, double>) {
            append_json_double(out, value);
        } else if constexpr (Scalar<T>) {
            append_scalar(out, value);
        } else if constexpr (List<T>) {
            write_elements(out, depth, value);
        } else {
            out.push_back('{');
            IndentedWriter members(out, depth + 1);
            describe(members, value);
            members.close('}');
        }
    }

private:
    template <class Range>
    static void write_elements(std::string& out, int depth, const Range& range) {
        out.push_back('[');
        IndentedWriter elements(out, depth + 1);
        for (const auto& element : range) {
            elements.begin_entry();
            write(out, depth + 1, element);
        }
        elements.close(']');
    }
    static void write_generic(std::string& out, int depth, const JsonValue& value);

    void begin_entry();
    // Closes the bracket this writer's entries were opened in.
    void close(char bracket);

    std::string& out_;
    int depth_;
    bool wrote_entry_ = false;
};

template <class T>
std::string indented_text(const T& value) {
    std::string out;
    out.reserve(256);
    IndentedWriter::write(out, 0, value);
    return out;
}

}  // namespace vantorel::protocol::detail
