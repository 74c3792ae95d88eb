// How a record of the contract is described: once, in a `describe(visitor, record)` template
// beside it, whose calls list the record's wire keys in order. The daemon's writers visit a const
// record to write it; the client's codec visits one it fills to read it. `field` is always
// written and must be present; `defaulted` is always written and read as its fallback (the
// type's empty value unless one is given) when missing or null (a reply of an older daemon); `optional` may be absent,
// and `Absent` says how the daemon writes it then; `unless_empty` is a text or list left out when empty and empty when
// absent. Threading: declarations only.
#pragma once

#include <concepts>
#include <type_traits>

namespace vantorel::contract {

// What an absent optional field becomes on the wire.
enum class Absent { Null, LeftOut };

// Marks the records described here; a visitor of either end takes only these.
template <class Record>
struct Described : std::false_type {};

template <class T>
concept ContractRecord = Described<std::remove_cvref_t<T>>::value;

}  // namespace vantorel::contract
