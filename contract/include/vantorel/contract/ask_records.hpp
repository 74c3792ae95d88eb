// The reply of `ask`: the model's answer and the moments it cites.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct AskCitation {
    std::string moment_id;
    std::int64_t captured_at_ms = 0;
    std::string label;
    std::string excerpt;

    bool operator==(const AskCitation&) const = default;
};

struct AskAnswer {
    std::string answer;
    std::vector<AskCitation> citations;
    // No language model answered: `answer` is the stored not-configured reply.
    bool model_missing = false;

    bool operator==(const AskAnswer&) const = default;
};

template <>
struct Described<AskCitation> : std::true_type {};
template <>
struct Described<AskAnswer> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, AskCitation>
void describe(Visitor& v, Record& r) {
    v.field("moment_id", r.moment_id);
    v.field("captured_at_ms", r.captured_at_ms);
    v.field("label", r.label);
    v.field("excerpt", r.excerpt);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, AskAnswer>
void describe(Visitor& v, Record& r) {
    v.field("answer", r.answer);
    v.defaulted("citations", r.citations);
    v.defaulted("model_missing", r.model_missing);
}

}  // namespace vantorel::contract
