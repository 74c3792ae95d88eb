// The ready markers are small indented JSON records written by hand so their bytes are exact;
// their string values go through the one JSON writer.
#pragma once

#include <string>
#include <string_view>

#include "vantorel/common/json_writer.hpp"

namespace vantorel::models {

[[nodiscard]] inline std::string json_quoted(std::string_view text) {
    std::string out;
    common::JsonWriter writer(out);
    writer.string(text);
    return out;
}

}  // namespace vantorel::models
