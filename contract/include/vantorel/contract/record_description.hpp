// How a record of the contract is described: once, in a `describe(visitor, record)` template
// beside it, whose calls list the record's wire keys in order. The daemon's writers visit a const
// record to write it; the client's codec visits one it fills to read it. `field` is always
// written and must be present; `defaulted` is always written and read as its fallback (the
// type's empty value unless one is given) when missing or null (a reply of an older daemon); `optional` may be absent,
// and `Absent` says how the daemon writes it then; `unless_empty` is a text or list left out when empty and empty when
// absent. Threading: declarations only.
#pragma once

#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vantorel::contract {

// What an absent optional field becomes on the wire.
enum class Absent { Null, LeftOut };

// Marks the records described here; a visitor of either end takes only these.
template <class Record>
struct Described : std::false_type {};

template <class T>
concept ContractRecord = Described<std::remove_cvref_t<T>>::value;

// The rules above as every writer keeps them, so a writer says only how it writes a value. A
// writer derives from this with itself as `Writer` and gives `field(key, value)`, and
// `null_field(key)` when what it writes has optional fields kept as null.
template <class Writer>
class DescriptionWriter {
public:
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value, Absent absent) {
        if (value) {
            writer().field(key, *value);
        } else if (absent == Absent::Null) {
            writer().null_field(key);
        }
    }
    template <class T, class... Fallback>
    void defaulted(std::string_view key, const T& value, const Fallback&... /*read when missing*/) {
        writer().field(key, value);
    }
    template <class T>
    void unless_empty(std::string_view key, const T& value) {
        if (!value.empty()) writer().field(key, value);
    }

private:
    Writer& writer() { return static_cast<Writer&>(*this); }
};

}  // namespace vantorel::contract
