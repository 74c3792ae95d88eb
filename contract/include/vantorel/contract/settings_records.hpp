// The reply of `settings`: where the vault and the models are, what is recorded and kept, the
// language-model source, and the languages a summary can be written in.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/contract/llm_provider.hpp"
#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct LanguageOption {
    std::string code;
    std::string native_name;
    std::string english_name;

    bool operator==(const LanguageOption&) const = default;
};

struct AppSettings {
    // What a reader takes for a setting a reply leaves out.
    static constexpr std::uint64_t kDefaultStorageLimitBytes = 100'000'000'000ULL;
    static constexpr std::string_view kDefaultLanguage = "auto";

    std::string data_dir;
    std::string model_dir;
    bool record_audio = false;
    std::uint64_t capture_interval_seconds = 0;
    std::uint64_t storage_limit_bytes = kDefaultStorageLimitBytes;
    common::ExclusionRules exclusion_rules;
    std::vector<std::string> protected_bundle_ids;
    LlmProvider llm_provider;
    std::string llm_base_url;
    std::string llm_model;
    // Whether the daemon holds an API key; the key itself never crosses the socket.
    bool llm_api_key_set = false;
    std::string ui_language = std::string(kDefaultLanguage);
    std::string summary_language = std::string(kDefaultLanguage);
    std::vector<LanguageOption> language_options;
    std::string model_download_endpoint;

    bool operator==(const AppSettings&) const = default;
};

template <>
struct Described<LanguageOption> : std::true_type {};
template <>
struct Described<AppSettings> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, LanguageOption>
void describe(Visitor& v, Record& r) {
    v.field("code", r.code);
    v.field("native_name", r.native_name);
    v.field("english_name", r.english_name);
}

// Each kind's list under the kind's stored key, left out when empty.
template <class Visitor>
void describe_exclusion_lists(Visitor& v, const common::ExclusionRules& rules) {
    for (const auto kind : common::kExclusionKinds) v.unless_empty(common::stored_key(kind), rules.of(kind));
}
template <class Visitor>
void describe_exclusion_lists(Visitor& v, common::ExclusionRules& rules) {
    for (const auto kind : common::kExclusionKinds) {
        std::vector<std::string> list;
        v.unless_empty(common::stored_key(kind), list);
        rules.take_stored(kind, std::move(list));
    }
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, AppSettings>
void describe(Visitor& v, Record& r) {
    v.field("data_dir", r.data_dir);
    v.field("model_dir", r.model_dir);
    v.field("record_audio", r.record_audio);
    v.field("capture_interval_seconds", r.capture_interval_seconds);
    v.defaulted("storage_limit_bytes", r.storage_limit_bytes, AppSettings::kDefaultStorageLimitBytes);
    describe_exclusion_lists(v, r.exclusion_rules);
    v.unless_empty("protected_bundle_ids", r.protected_bundle_ids);
    v.defaulted("llm_provider", r.llm_provider);
    v.unless_empty("llm_base_url", r.llm_base_url);
    v.unless_empty("llm_model", r.llm_model);
    v.defaulted("llm_api_key_set", r.llm_api_key_set);
    v.defaulted("ui_language", r.ui_language, std::string(AppSettings::kDefaultLanguage));
    v.defaulted("summary_language", r.summary_language, std::string(AppSettings::kDefaultLanguage));
    v.defaulted("language_options", r.language_options);
    v.unless_empty("model_download_endpoint", r.model_download_endpoint);
}

}  // namespace vantorel::contract
