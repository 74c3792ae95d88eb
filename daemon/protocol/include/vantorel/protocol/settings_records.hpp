// Reply records of the settings and model-management requests: AppSettings, the probe
// result of a remote endpoint, and the model library with its packs and running download.
// No field of these records is ever written as null; optional ones are left out.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/contract/llm_endpoint_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::protocol {

struct LanguageOption {
    std::string code;
    std::string native_name;
    std::string english_name;

    bool operator==(const LanguageOption&) const = default;
};

struct AppSettings {
    std::string data_dir;
    std::string model_dir;
    bool record_audio = false;
    std::uint64_t capture_interval_seconds = 0;
    std::uint64_t storage_limit_bytes = 0;
    common::ExclusionRules exclusion_rules;         // each kind's list under its key, left out when empty
    std::vector<std::string> protected_bundle_ids;  // left out when empty
    LlmProvider llm_provider;
    std::string llm_base_url;  // left out when empty
    std::string llm_model;     // left out when empty
    bool llm_api_key_set = false;
    std::string ui_language;
    std::string summary_language;
    std::vector<LanguageOption> language_options;  // always written
    std::string model_download_endpoint;           // left out when empty

    bool operator==(const AppSettings&) const = default;
};

using contract::LlmEndpointStatus;
using contract::LlmRemoteModel;

enum class ModelPackState { NotDownloaded, Downloading, Verifying, Paused, Ready, InUse, Failed, Incompatible };
[[nodiscard]] std::string_view wire_name(ModelPackState state) noexcept;

struct ModelPack {
    std::string id;
    std::string name;
    std::string capability;
    std::string path;
    bool present = false;
    ModelPackState state = ModelPackState::NotDownloaded;
    std::uint64_t bytes = 0;
    bool required = false;
    std::optional<std::string> note;              // left out
    std::optional<std::uint64_t> expected_bytes;  // left out
    std::optional<std::string> revision;          // left out
    std::optional<std::string> error;             // left out
    std::optional<std::string> unavailable;       // left out: why this build cannot run it

    bool operator==(const ModelPack&) const = default;
};

struct ModelDownloadProgress {
    std::string pack_id;
    std::vector<std::string> queued_pack_ids;  // left out when empty
    ModelPackState state = ModelPackState::Downloading;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> expected_bytes;  // left out
    std::uint64_t completed_files = 0;
    std::uint64_t total_files = 0;
    std::optional<std::string> error;  // left out

    bool operator==(const ModelDownloadProgress&) const = default;
};

struct ModelLibrary {
    std::string directory;
    std::vector<ModelPack> packs;                   // always written, catalogue order
    std::optional<ModelDownloadProgress> download;  // left out

    bool operator==(const ModelLibrary&) const = default;
};

void to_json(JsonValue& out, const LanguageOption& record);
void to_json(JsonValue& out, const AppSettings& record);
void to_json(JsonValue& out, ModelPackState state);
void to_json(JsonValue& out, const ModelPack& record);
void to_json(JsonValue& out, const ModelDownloadProgress& record);
void to_json(JsonValue& out, const ModelLibrary& record);

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const LlmRemoteModel& record);
void to_json(protocol::JsonValue& out, const LlmEndpointStatus& record);

}  // namespace vantorel::contract
