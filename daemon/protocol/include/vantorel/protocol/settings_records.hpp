// The contract's reply records of the settings and model-management requests (AppSettings,
// the probe result of a remote endpoint, and the model library with its packs and running
// download) as the protocol's values write them. No field of these records is ever written as
// null; optional ones are left out.
// Threading: plain values.
#pragma once

#include "vantorel/contract/llm_endpoint_records.hpp"
#include "vantorel/contract/model_records.hpp"
#include "vantorel/contract/settings_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/llm_provider.hpp"

namespace vantorel::protocol {

using contract::AppSettings;
using contract::LanguageOption;
using contract::LlmEndpointStatus;
using contract::LlmRemoteModel;
using contract::ModelDownloadProgress;
using contract::ModelLibrary;
using contract::ModelPack;
using contract::ModelPackState;

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for them: beside the records.
void to_json(protocol::JsonValue& out, const LanguageOption& record);
void to_json(protocol::JsonValue& out, const AppSettings& record);
void to_json(protocol::JsonValue& out, const LlmRemoteModel& record);
void to_json(protocol::JsonValue& out, const LlmEndpointStatus& record);
void to_json(protocol::JsonValue& out, ModelPackState state);
void to_json(protocol::JsonValue& out, const ModelPack& record);
void to_json(protocol::JsonValue& out, const ModelDownloadProgress& record);
void to_json(protocol::JsonValue& out, const ModelLibrary& record);

}  // namespace vantorel::contract
