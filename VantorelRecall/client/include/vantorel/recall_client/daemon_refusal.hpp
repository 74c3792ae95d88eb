// What the daemon refused with: the code it writes beside its text (a failed reply's
// "error_code", a chat stream error line's "code"), which the application branches on, and the
// text, shown as it came. A failure without a code, or with one this build does not know, is
// `Failed`.
// Threading: a pure function and plain values.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "vantorel/common/described_error.hpp"
#include "vantorel/contract/error_code.hpp"

namespace vantorel::recall_client {

using DaemonRefusal = common::DescribedError<contract::ErrorCode>;

// The code under `key` of a reply or stream line; `Failed` when it is missing or not a text.
[[nodiscard]] contract::ErrorCode errorCodeAt(const nlohmann::json& object, std::string_view key);

}  // namespace vantorel::recall_client
