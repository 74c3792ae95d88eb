// The contract's language-model provider as the protocol's values write it.
// Threading: pure functions.
#pragma once

#include <string>

#include "vantorel/contract/llm_provider.hpp"
#include "vantorel/protocol/json_text.hpp"

namespace vantorel::protocol {

using contract::LlmProvider;

}  // namespace vantorel::protocol

namespace vantorel::contract {

// Where the JSON library looks for it: beside the provider.
inline void to_json(protocol::JsonValue& out, LlmProvider provider) {
    out = std::string(provider.wire_name());
}

}  // namespace vantorel::contract
