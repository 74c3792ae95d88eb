#include "vantorel/contract/error_code.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vantorel::contract {
namespace {

constexpr std::array<std::pair<ErrorCode, std::string_view>, 3> kNames = {{
    {ErrorCode::Failed, "failed"},
    {ErrorCode::NotConfigured, "not_configured"},
    {ErrorCode::TimelineTooLong, "timeline_too_long"},
}};

}  // namespace

std::string_view wire_name(ErrorCode code) noexcept {
    const auto* found = std::ranges::find(kNames, code, &std::pair<ErrorCode, std::string_view>::first);
    return found == kNames.end() ? kNames.front().second : found->second;
}

ErrorCode error_code_named(std::string_view name) noexcept {
    const auto* found = std::ranges::find(kNames, name, &std::pair<ErrorCode, std::string_view>::second);
    return found == kNames.end() ? ErrorCode::Failed : found->first;
}

}  // namespace vantorel::contract
