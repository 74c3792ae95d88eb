// The reply of `llm_probe`: whether an OpenAI-compatible or Ollama endpoint answers, and the
// models it lists.
// Threading: plain values.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct LlmRemoteModel {
    std::string id;
    std::string name;

    bool operator==(const LlmRemoteModel&) const = default;
};

struct LlmEndpointStatus {
    bool reachable = false;
    std::vector<LlmRemoteModel> models;
    std::optional<std::string> recommended_model;
    std::optional<std::string> error;
    std::string default_base_url;

    bool operator==(const LlmEndpointStatus&) const = default;
};

template <>
struct Described<LlmRemoteModel> : std::true_type {};
template <>
struct Described<LlmEndpointStatus> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, LlmRemoteModel>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("name", r.name);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, LlmEndpointStatus>
void describe(Visitor& v, Record& r) {
    v.field("reachable", r.reachable);
    v.field("models", r.models);
    v.optional("recommended_model", r.recommended_model, Absent::LeftOut);
    v.optional("error", r.error, Absent::LeftOut);
    v.field("default_base_url", r.default_base_url);
}

}  // namespace vantorel::contract
