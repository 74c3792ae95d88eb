// What `vantorel status` says: the daemon's status reply in a sentence a person reads, whether it
// records, is paused or is suspended, and why. `vantorel status --json` prints the reply's data.
// Threading: a pure function; any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vantorel::cli {

// `data` is the status reply's data; a field it lacks reads as the daemon leaving it out.
[[nodiscard]] std::string statusSentence(const nlohmann::json& data);

}  // namespace vantorel::cli
