// A member of a JSON object looked up without copying it and without an exception.
// Threading: reads the value only.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::common {

// The member `key` of `object`, or null when it has none or `object` is not an object.
[[nodiscard]] inline const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace vantorel::common
